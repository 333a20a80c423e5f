import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AutoSaveService, DRAFT_PREFIX, METADATA_KEY, type DraftAnswer } from "./AutoSaveService";
import type { NetworkEventCallback } from "./NetworkMonitorService";

const T0 = Date.UTC(2025, 0, 6, 9, 0, 0);
const DAY = 24 * 60 * 60 * 1000;
const U1 = "11111111-aaaa-4bbb-8ccc-000000000001";
const U2 = "22222222-aaaa-4bbb-8ccc-000000000002";

/** Stands in for the network monitor: the test raises its events. */
class FakeNetwork {
  callbacks: NetworkEventCallback[] = [];
  onNetworkEvent(cb: NetworkEventCallback) {
    this.callbacks.push(cb);
    return () => {};
  }
  disconnect() {
    for (const cb of this.callbacks) cb({ type: "disconnected", timestamp: Date.now() });
  }
}

/** A Map-backed storage whose draft writes can be made to fail with a quota error. */
class QuotaStorage implements Storage {
  private items = new Map<string, string>();
  quotaFailures = 0;
  draftWrites: string[] = [];
  get length() {
    return this.items.size;
  }
  key(i: number) {
    return [...this.items.keys()][i] ?? null;
  }
  getItem(k: string) {
    return this.items.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    if (k.startsWith(DRAFT_PREFIX)) {
      this.draftWrites.push(k);
      if (this.quotaFailures > 0) {
        this.quotaFailures--;
        throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      }
    }
    this.items.set(k, v);
  }
  removeItem(k: string) {
    this.items.delete(k);
  }
  clear() {
    this.items.clear();
  }
}

const draft = (interviewUuid: string, questionId: string, lastSaved: number, content = "x"): DraftAnswer => ({
  interviewUuid,
  questionId,
  content,
  lastSaved,
  language: "python",
  metadata: { wordCount: 1, characterCount: content.length },
});
const store = (s: Storage, d: DraftAnswer) =>
  s.setItem(`${DRAFT_PREFIX}${d.interviewUuid}_${d.questionId}`, JSON.stringify(d));
const stored = (s: Storage, uuid: string, q: string): DraftAnswer | null =>
  JSON.parse(s.getItem(`${DRAFT_PREFIX}${uuid}_${q}`) ?? "null");
const draftKeys = (s: Storage) =>
  Array.from({ length: s.length }, (_, i) => s.key(i)!)
    .filter((k) => k.startsWith(DRAFT_PREFIX))
    .sort();

let network: FakeNetwork;
const service = (storage: Storage = localStorage) => new AutoSaveService({}, { storage, network });

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  localStorage.clear();
  network = new FakeNetwork();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
});

describe("AutoSaveService", () => {
  it("saves after a 3 s pause, and a change in another question cancels the pending save", () => {
    const s = service();
    s.startAutoSave(U1);
    s.onContentChange(U1, "qA", "answer A", "python");
    vi.advanceTimersByTime(2_000);
    s.onContentChange(U1, "qB", "  let x = 1;\n\treturn x  ", "typescript");
    vi.advanceTimersByTime(2_999);
    expect(draftKeys(localStorage)).toEqual([]);
    vi.advanceTimersByTime(1);

    expect(draftKeys(localStorage)).toEqual([`${DRAFT_PREFIX}${U1}_qB`]);
    expect(localStorage.getItem(`${DRAFT_PREFIX}${U1}_qB`)).toBe(
      JSON.stringify({
        interviewUuid: U1,
        questionId: "qB",
        content: "  let x = 1;\n\treturn x  ",
        lastSaved: T0 + 5_000,
        language: "typescript",
        metadata: { wordCount: 6, characterCount: 24 },
      }),
    );
  });

  it("a disabled question takes no typing saves until the next start, but forceSave still writes", () => {
    const s = service();
    s.startAutoSave(U1);
    s.forceSave(U1, "qA", "first");
    s.onContentChange(U1, "qB", "pending in B");
    s.disableAutoSaveForQuestion(U1, "qA");
    expect(stored(localStorage, U1, "qA")).toBeNull(); // its draft goes
    s.onContentChange(U1, "qA", "typed after submit");
    vi.advanceTimersByTime(10_000);
    expect(draftKeys(localStorage)).toEqual([]); // B's pending save was cancelled too

    s.forceSave(U1, "qA", "forced");
    expect(stored(localStorage, U1, "qA")?.content).toBe("forced");

    s.stopAutoSave();
    s.startAutoSave(U1);
    s.onContentChange(U1, "qA", "after restart");
    vi.advanceTimersByTime(3_000);
    expect(stored(localStorage, U1, "qA")?.content).toBe("after restart");
  });

  it("does nothing on a second start, and writes nothing while inactive", () => {
    const s = service();
    s.saveDraft(U1, "qA", "before start");
    s.forceSave(U1, "qA", "before start");
    s.onContentChange(U1, "qA", "before start");
    vi.advanceTimersByTime(5_000);
    expect(draftKeys(localStorage)).toEqual([]);

    s.startAutoSave(U1);
    s.startAutoSave(U2);
    expect(console.log).toHaveBeenCalledWith("[AutoSave] Auto-save already active");
    expect(JSON.parse(localStorage.getItem(METADATA_KEY)!)).toEqual({ interviewUuid: U1, startTime: T0 + 5_000, version: "1.0" });
    s.stopAutoSave();
    expect(localStorage.getItem(METADATA_KEY)).toBeNull();
  });

  it.each([
    { age: 30 * DAY, kept: false },
    { age: 30 * DAY - 1, kept: true },
  ])("a draft $age ms old is kept: $kept", ({ age, kept }) => {
    store(localStorage, draft(U1, "qA", T0 - age));
    // At construction, from getDraft and from getAllDrafts.
    expect(service().getDraft(U1, "qA") !== null).toBe(kept);
    expect(stored(localStorage, U1, "qA") !== null).toBe(kept);

    localStorage.clear();
    const s = service();
    store(localStorage, draft(U1, "qA", T0 - age));
    expect(s.getDraft(U1, "qA") !== null).toBe(kept);
    expect(stored(localStorage, U1, "qA") !== null).toBe(kept);
    store(localStorage, draft(U1, "qA", T0 - age));
    expect(s.getAllDrafts(U1).length).toBe(kept ? 1 : 0);
    expect(stored(localStorage, U1, "qA") !== null).toBe(kept);
  });

  it("getAllDrafts matches any key that holds the UUID, newest first, and drops unreadable ones", () => {
    const s = service();
    store(localStorage, draft(U1, "q1", T0 - 3_000));
    store(localStorage, draft(U1, "q2", T0 - 1_000));
    store(localStorage, draft(U2, "q9", T0));
    localStorage.setItem(`${DRAFT_PREFIX}copy-of-${U1}`, JSON.stringify(draft(U1, "q3", T0 - 2_000)));
    localStorage.setItem(`${DRAFT_PREFIX}${U1}_broken`, "{");
    expect(s.getAllDrafts(U1).map((d) => d.questionId)).toEqual(["q2", "q3", "q1"]);
    expect(localStorage.getItem(`${DRAFT_PREFIX}${U1}_broken`)).toBeNull();
    expect(s.hasDrafts(U2)).toBe(true);
    expect(s.hasDrafts("33333333-aaaa-4bbb-8ccc-000000000003")).toBe(false);
  });

  it("saves every draft in memory every 30 s, other interviews' too", () => {
    store(localStorage, draft(U2, "q9", T0 - DAY, "from yesterday"));
    const s = service(); // loads U2's draft into memory
    localStorage.removeItem(`${DRAFT_PREFIX}${U2}_q9`);
    s.startAutoSave(U1);
    s.saveDraft(U1, "qA", "mine");
    localStorage.removeItem(`${DRAFT_PREFIX}${U1}_qA`);
    vi.advanceTimersByTime(29_999);
    expect(draftKeys(localStorage)).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(stored(localStorage, U2, "q9")).toEqual(draft(U2, "q9", T0 - DAY, "from yesterday"));
    expect(stored(localStorage, U1, "qA")?.content).toBe("mine");
  });

  it("on a disconnection while active writes every draft stamped now; inactive, nothing", () => {
    const s = service();
    network.disconnect();
    expect(draftKeys(localStorage)).toEqual([]);

    s.startAutoSave(U1);
    s.saveDraft(U1, "qA", "text");
    vi.advanceTimersByTime(10_000);
    network.disconnect();
    expect(stored(localStorage, U1, "qA")?.lastSaved).toBe(T0 + 10_000);
    expect(s.getDraft(U1, "qA")?.lastSaved).toBe(T0);

    s.stopAutoSave();
    localStorage.clear();
    network.disconnect();
    expect(draftKeys(localStorage)).toEqual([]);
  });

  it("stopAutoSave(true) deletes the drafts of every interview", () => {
    store(localStorage, draft(U2, "q9", T0));
    const s = service();
    s.startAutoSave(U1);
    s.saveDraft(U1, "qA", "mine");
    localStorage.setItem("interview_timer_" + U1, "kept");
    s.stopAutoSave(true);
    expect(draftKeys(localStorage)).toEqual([]);
    expect(localStorage.getItem(METADATA_KEY)).toBeNull();
    expect(localStorage.getItem("interview_timer_" + U1)).toBe("kept");
    expect(s.getDraft(U2, "q9")).toBeNull();
    expect(s.getStorageStats()).toEqual({ totalDrafts: 0, totalSize: 0, oldestDraft: null, newestDraft: null });
  });

  describe("when storage is full", () => {
    const SECRET = "my secret answer text";
    let storage: QuotaStorage;
    let s: AutoSaveService;
    let error: ReturnType<typeof vi.spyOn>;

    beforeEach(() => {
      error = vi.spyOn(console, "error").mockImplementation(() => {});
      storage = new QuotaStorage();
      for (let i = 1; i <= 5; i++) store(storage, draft(U1, `q${i}`, T0 - (10 - i) * 1000));
      s = service(storage);
      s.startAutoSave(U1);
    });

    const logged = () =>
      [console.log, console.warn, console.error].flatMap((f) =>
        vi.mocked(f).mock.calls.map((args) => args.map((a) => (a instanceof Error ? a.message : String(a))).join(" ")),
      );

    it("removes the oldest half, rounded up, and writes the new draft once more", () => {
      storage.quotaFailures = 1;
      s.saveDraft(U1, "q6", SECRET);
      expect(draftKeys(storage)).toEqual([`${DRAFT_PREFIX}${U1}_q4`, `${DRAFT_PREFIX}${U1}_q5`, `${DRAFT_PREFIX}${U1}_q6`]);
      expect(stored(storage, U1, "q6")?.content).toBe(SECRET);
      expect(s.getDraft(U1, "q1")).toBeNull(); // gone from memory too
      expect(s.getDraft(U1, "q6")?.content).toBe(SECRET);
      expect(logged()).toContain("[AutoSave] Removed 3 old drafts to free storage space");
      expect(logged().some((line) => line.includes(SECRET))).toBe(false);
    });

    it("logs a second failure and does not free space again", () => {
      storage.quotaFailures = 2;
      s.saveDraft(U1, "q6", SECRET);
      expect(storage.draftWrites.filter((k) => k.endsWith("_q6"))).toHaveLength(2);
      expect(logged().filter((l) => l.includes("to free storage space"))).toHaveLength(1);
      expect(error).toHaveBeenCalled();
      expect(draftKeys(storage)).toHaveLength(2);
      // Still held in memory: the next periodic save writes it.
      vi.advanceTimersByTime(30_000);
      expect(stored(storage, U1, "q6")?.content).toBe(SECRET);
      expect(logged().some((line) => line.includes(SECRET))).toBe(false);
    });
  });
});
