// The interview UUID that all evidence belongs to: the one set by the page, else the API client's.
import type { ClientThrottlingService } from "../ClientThrottlingService";

export interface UuidSource {
  getCurrentInterviewUuid(): string | null;
}

const RETRY_MS = 1000;

export class InterviewUuidManager {
  currentInterviewUuid: string | null = null;

  constructor(
    private readonly api: UuidSource,
    private readonly throttling: Pick<ClientThrottlingService, "initializeSession">,
  ) {}

  async getInterviewUuid(): Promise<string | null> {
    if (this.currentInterviewUuid) return this.currentInterviewUuid;
    let uuid = this.api.getCurrentInterviewUuid();
    if (!uuid) {
      await new Promise((resolve) => setTimeout(resolve, RETRY_MS));
      uuid = this.currentInterviewUuid || this.api.getCurrentInterviewUuid();
    }
    if (!uuid) {
      console.warn("[UUID_MANAGER] Could not retrieve interview UUID from any source");
      return null;
    }
    this.currentInterviewUuid = uuid;
    return uuid;
  }

  /** Starts a fresh throttling session for the interview: its counts go back to 0. */
  setInterviewUuid(uuid: string): void {
    this.currentInterviewUuid = uuid;
    this.throttling.initializeSession(uuid);
  }

  clearInterviewUuid(): void {
    this.currentInterviewUuid = null;
  }
}
