import { beforeEach, describe, expect, it, vi } from "vitest";
import { ClipboardMonitor } from "./ClipboardMonitor";

function clipboardOf(...reads: (string | Error)[]) {
  const queue = [...reads];
  let last: string | Error = "";
  return {
    readText: vi.fn(async () => {
      if (queue.length) last = queue.shift()!;
      if (last instanceof Error) throw last;
      return last;
    }),
  };
}

const T30 = "x".repeat(30);

describe("ClipboardMonitor", () => {
  let log: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    log = vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "debug").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });

  it("reports a change over 20 characters once; short texts are neither reported nor remembered", async () => {
    const clip = clipboardOf("", T30, "short", T30, "y".repeat(21), "z".repeat(20));
    const m = new ClipboardMonitor(false, { clipboard: () => clip, now: () => 42 });
    await m.initialize();
    const first = await m.monitor();
    expect(first).toEqual([
      {
        type: "clipboard_access",
        timestamp: 42,
        description: "External clipboard access detected",
        evidence: { content: T30, contentLength: 30, source: "external_process", reason: "External clipboard access detected" },
        blocked: false,
      },
    ]);
    expect(await m.monitor()).toEqual([]);
    expect(m.getLastClipboardContent()).toBe(T30);
    expect(await m.monitor()).toEqual([]);
    expect(await m.monitor()).toHaveLength(1);
    expect(await m.monitor()).toEqual([]);
  });

  it("keeps 150 characters of a long text as evidence and never logs the text", async () => {
    const secret = "s3cret-".repeat(300).slice(0, 2000);
    const m = new ClipboardMonitor(false, { clipboard: () => clipboardOf(secret) });
    const [v] = await m.monitor();
    expect((v.evidence.content as string).length).toBe(150);
    expect(v.evidence.contentLength).toBe(2000);
    expect(JSON.stringify(log.mock.calls)).not.toContain("s3cret");
  });

  it("takes the baseline at initialize, so existing text is no change", async () => {
    const m = new ClipboardMonitor(false, { clipboard: () => clipboardOf(T30) });
    await m.initialize();
    expect(await m.monitor()).toEqual([]);
  });

  it("answers nothing when reading is refused or missing, and logs by kind outside performance mode", async () => {
    const refused = Object.assign(new Error("Read permission denied."), { name: "NotAllowedError" });
    const clip = clipboardOf(refused, refused, new Error("weird"));
    const m = new ClipboardMonitor(false, { clipboard: () => clip });
    await m.initialize();
    expect(m.getLastClipboardContent()).toBe("");
    expect(await m.monitor()).toEqual([]);
    expect(console.debug).toHaveBeenCalledWith("Clipboard monitoring: Document not focused (expected when switching windows)");
    const quiet = new ClipboardMonitor(true, { clipboard: () => clipboardOf(new Error("weird")) });
    expect(await quiet.monitor()).toEqual([]);
    expect(console.warn).not.toHaveBeenCalled();
    expect(await m.monitor()).toEqual([]);
    expect(console.warn).toHaveBeenCalledWith("Clipboard monitoring error (unexpected):", expect.any(Error));
    expect(await new ClipboardMonitor(false, { clipboard: () => undefined }).monitor()).toEqual([]);
  });
});
