// Drafts of the candidate's answers in local storage, so that work survives a crash, a reload or a network loss:
// written after a typing pause, on the page's request, every 30 s for every draft in memory, and when the
// network drops. Draft text is the candidate's work: it is never logged.
import { networkMonitorService, type NetworkEventCallback } from "./NetworkMonitorService";

export interface DraftAnswer {
  interviewUuid: string;
  questionId: string;
  content: string;
  lastSaved: number;
  language: string;
  metadata?: { wordCount: number; characterCount: number; typingSpeed?: number };
}

export interface AutoSaveConfig {
  saveIntervalMs: number;
  maxDraftAge: number;
  saveOnNetworkDisconnect: boolean;
  /** Kept for callers that set it; nothing reads it. */
  saveOnQuestionTransition: boolean;
  saveOnTypingPause: boolean;
  typingPauseDelayMs: number;
}

export interface StorageStats {
  totalDrafts: number;
  /** Characters of all stored draft values. */
  totalSize: number;
  oldestDraft: number | null;
  newestDraft: number | null;
}

export const DRAFT_PREFIX = "interview_draft_";
export const METADATA_KEY = "interview_autosave_metadata";
const DAY_MS = 24 * 60 * 60 * 1000;

export const DEFAULT_AUTOSAVE_CONFIG: AutoSaveConfig = {
  saveIntervalMs: 30_000,
  maxDraftAge: 30 * DAY_MS,
  saveOnNetworkDisconnect: true,
  saveOnQuestionTransition: true,
  saveOnTypingPause: true,
  typingPauseDelayMs: 3_000,
};

const TAG = "[AutoSave]";

export interface AutoSaveDependencies {
  storage?: Storage;
  network?: { onNetworkEvent(callback: NetworkEventCallback): () => void };
}

const draftKey = (interviewUuid: string, questionId: string) => `${interviewUuid}_${questionId}`;

function isQuotaError(e: unknown): boolean {
  if (!(e instanceof DOMException) && !(e instanceof Error)) return false;
  const code = (e as DOMException).code;
  return e.name === "QuotaExceededError" || e.name === "NS_ERROR_DOM_QUOTA_REACHED" || code === 22 || code === 1014;
}

function parseDraft(raw: string | null): DraftAnswer | null {
  if (raw === null) return null;
  try {
    const d = JSON.parse(raw) as DraftAnswer | null;
    if (d && typeof d === "object" && typeof d.content === "string" && Number.isFinite(d.lastSaved)) return d;
  } catch {
    // unreadable
  }
  return null;
}

export function countWords(text: string): number {
  const trimmed = text.trim();
  return trimmed === "" ? 0 : trimmed.split(/\s+/).filter((w) => w !== "").length;
}

export class AutoSaveService {
  private readonly config: AutoSaveConfig;
  private readonly storage: Storage;
  private active = false;
  private periodicTimer: ReturnType<typeof setInterval> | null = null;
  private typingTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly drafts = new Map<string, DraftAnswer>();
  private readonly disabled = new Set<string>();

  constructor(config: Partial<AutoSaveConfig> = {}, deps: AutoSaveDependencies = {}) {
    this.config = { ...DEFAULT_AUTOSAVE_CONFIG, ...config };
    this.storage = deps.storage ?? localStorage;
    this.loadDrafts();
    if (this.config.saveOnNetworkDisconnect) {
      (deps.network ?? networkMonitorService).onNetworkEvent((event) => {
        if (event.type === "disconnected" && this.active) this.saveAllOnDisconnect();
      });
    }
  }

  startAutoSave(interviewUuid: string): void {
    if (this.active) {
      console.log(`${TAG} Auto-save already active`);
      return;
    }
    this.active = true;
    this.disabled.clear();
    this.removeOldDrafts();
    this.periodicTimer = setInterval(() => this.saveAllDrafts(), this.config.saveIntervalMs);
    this.write(METADATA_KEY, JSON.stringify({ interviewUuid, startTime: Date.now(), version: "1.0" }));
    console.log(`${TAG} 🚀 Auto-save started for interview ${interviewUuid}`);
  }

  stopAutoSave(clearDrafts = false): void {
    this.active = false;
    if (this.periodicTimer !== null) clearInterval(this.periodicTimer);
    this.periodicTimer = null;
    this.cancelTypingPause();
    if (clearDrafts) this.clearAllDrafts();
    this.remove(METADATA_KEY);
    console.log(`${TAG} 🛑 Auto-save stopped` + (clearDrafts ? " and drafts cleared" : ""));
  }

  saveDraft(interviewUuid: string, questionId: string, content: string, language = "javascript"): void {
    if (!this.active) return;
    const key = draftKey(interviewUuid, questionId);
    const draft: DraftAnswer = {
      interviewUuid,
      questionId,
      content,
      lastSaved: Date.now(),
      language,
      metadata: { wordCount: countWords(content), characterCount: content.length },
    };
    this.drafts.set(key, draft);
    const value = JSON.stringify(draft);
    try {
      this.storage.setItem(DRAFT_PREFIX + key, value);
    } catch (e) {
      if (!isQuotaError(e)) {
        console.error(`${TAG} ❌ Failed to save draft ${key}:`, e);
        return;
      }
      console.warn(`${TAG} ⚠️ Storage full while saving draft ${key}`);
      this.freeSpace();
      // Write the newest edit once more: left in memory only, a crash before the next periodic save loses it.
      this.drafts.set(key, draft);
      try {
        this.storage.setItem(DRAFT_PREFIX + key, value);
      } catch (again) {
        console.error(`${TAG} ❌ Draft ${key} still not saved after freeing space:`, again);
      }
    }
  }

  getDraft(interviewUuid: string, questionId: string): DraftAnswer | null {
    const key = draftKey(interviewUuid, questionId);
    const held = this.drafts.get(key);
    if (held) return held;
    const stored = parseDraft(this.read(DRAFT_PREFIX + key));
    if (!stored) return null;
    if (this.isOld(stored)) {
      this.remove(DRAFT_PREFIX + key);
      return null;
    }
    this.drafts.set(key, stored);
    return stored;
  }

  /** Every stored draft whose key holds the UUID and that is not too old, newest first. */
  getAllDrafts(interviewUuid: string): DraftAnswer[] {
    const found: DraftAnswer[] = [];
    for (const key of this.draftKeys()) {
      if (!key.includes(interviewUuid)) continue;
      const draft = parseDraft(this.read(key));
      if (!draft) {
        console.warn(`${TAG} ⚠️ Removing unreadable draft ${key}`);
        this.remove(key);
      } else if (this.isOld(draft)) {
        this.remove(key);
      } else {
        found.push(draft);
      }
    }
    return found.sort((a, b) => b.lastSaved - a.lastSaved);
  }

  hasDrafts(interviewUuid: string): boolean {
    return this.getAllDrafts(interviewUuid).length > 0;
  }

  clearDraft(interviewUuid: string, questionId: string): void {
    const key = draftKey(interviewUuid, questionId);
    this.drafts.delete(key);
    this.remove(DRAFT_PREFIX + key);
  }

  clearAllDrafts(): void {
    this.drafts.clear();
    for (const key of this.draftKeys()) this.remove(key);
  }

  disableAutoSaveForQuestion(interviewUuid: string, questionId: string): void {
    this.disabled.add(draftKey(interviewUuid, questionId));
    this.cancelTypingPause();
    this.clearDraft(interviewUuid, questionId);
  }

  onContentChange(interviewUuid: string, questionId: string, content: string, language = "javascript"): void {
    if (!this.active || !this.config.saveOnTypingPause) return;
    const key = draftKey(interviewUuid, questionId);
    if (this.disabled.has(key)) return;
    // One timer for all questions: a change anywhere cancels the pending save, whatever its question.
    this.cancelTypingPause();
    this.typingTimer = setTimeout(() => {
      this.typingTimer = null;
      if (!this.disabled.has(key)) this.saveDraft(interviewUuid, questionId, content, language);
    }, this.config.typingPauseDelayMs);
  }

  /** Saves now, also for a question whose auto-save was disabled. */
  forceSave(interviewUuid: string, questionId: string, content: string, language = "javascript"): void {
    if (!this.active) return;
    this.saveDraft(interviewUuid, questionId, content, language);
  }

  getStorageStats(): StorageStats {
    let totalDrafts = 0;
    let totalSize = 0;
    let oldestDraft: number | null = null;
    let newestDraft: number | null = null;
    for (const key of this.draftKeys()) {
      const raw = this.read(key);
      if (raw === null) continue;
      totalDrafts++;
      totalSize += raw.length;
      const draft = parseDraft(raw);
      if (!draft) continue;
      oldestDraft = oldestDraft === null ? draft.lastSaved : Math.min(oldestDraft, draft.lastSaved);
      newestDraft = newestDraft === null ? draft.lastSaved : Math.max(newestDraft, draft.lastSaved);
    }
    return { totalDrafts, totalSize, oldestDraft, newestDraft };
  }

  private isOld(draft: DraftAnswer): boolean {
    return Date.now() - draft.lastSaved >= this.config.maxDraftAge;
  }

  private cancelTypingPause() {
    if (this.typingTimer !== null) clearTimeout(this.typingTimer);
    this.typingTimer = null;
  }

  private loadDrafts() {
    for (const key of this.draftKeys()) {
      const draft = parseDraft(this.read(key));
      if (!draft) {
        console.warn(`${TAG} ⚠️ Removing unreadable draft ${key}`);
        this.remove(key);
      } else if (this.isOld(draft)) {
        this.remove(key);
      } else {
        this.drafts.set(key.slice(DRAFT_PREFIX.length), draft);
      }
    }
  }

  private removeOldDrafts() {
    let removed = 0;
    for (const key of this.draftKeys()) {
      const draft = parseDraft(this.read(key));
      if (!draft || this.isOld(draft)) {
        this.remove(key);
        removed++;
      }
    }
    if (removed > 0) console.log(`${TAG} Removed ${removed} old or unreadable drafts`);
  }

  /** The periodic save: every draft in memory, as it is there. */
  private saveAllDrafts() {
    for (const [key, draft] of this.drafts) this.write(DRAFT_PREFIX + key, JSON.stringify(draft));
  }

  /** On a network loss: every draft in memory, stamped now in storage (memory keeps its own time). */
  private saveAllOnDisconnect() {
    const now = Date.now();
    for (const [key, draft] of this.drafts) this.write(DRAFT_PREFIX + key, JSON.stringify({ ...draft, lastSaved: now }));
    console.log(`${TAG} 💾 Saved ${this.drafts.size} drafts on network disconnection`);
  }

  /** Removes the oldest half of the stored drafts, rounded up, from storage and memory. */
  private freeSpace() {
    const stored: Array<{ key: string; lastSaved: number }> = [];
    for (const key of this.draftKeys()) {
      const draft = parseDraft(this.read(key));
      if (draft) stored.push({ key, lastSaved: draft.lastSaved });
      else this.remove(key);
    }
    stored.sort((a, b) => a.lastSaved - b.lastSaved);
    const n = Math.ceil(stored.length / 2);
    for (const { key } of stored.slice(0, n)) {
      this.remove(key);
      this.drafts.delete(key.slice(DRAFT_PREFIX.length));
    }
    console.log(`${TAG} Removed ${n} old drafts to free storage space`);
  }

  private draftKeys(): string[] {
    const keys: string[] = [];
    try {
      for (let i = 0; i < this.storage.length; i++) {
        const key = this.storage.key(i);
        if (key !== null && key.startsWith(DRAFT_PREFIX)) keys.push(key);
      }
    } catch (e) {
      console.error(`${TAG} ❌ Could not list stored drafts:`, e);
    }
    return keys;
  }

  private read(key: string): string | null {
    try {
      return this.storage.getItem(key);
    } catch (e) {
      console.error(`${TAG} ❌ Could not read ${key}:`, e);
      return null;
    }
  }

  private write(key: string, value: string) {
    try {
      this.storage.setItem(key, value);
    } catch (e) {
      console.error(`${TAG} ❌ Could not write ${key}:`, e);
    }
  }

  private remove(key: string) {
    try {
      this.storage.removeItem(key);
    } catch (e) {
      console.error(`${TAG} ❌ Could not remove ${key}:`, e);
    }
  }
}

export const autoSaveService = new AutoSaveService();
