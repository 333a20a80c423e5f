// A self-test of the clean-up path: registers an action that only empties its own test data, so a run of the
// clean-up shows in the log and in getStatus().
const TAG = "[CleanupTestService]";

export class CleanupTestService {
  private testData: string[] = ["test1", "test2", "test3"];
  private isRegistered = false;

  constructor() {
    setTimeout(() => void this.registerWithManager(), 0);
  }

  getData(): string[] {
    return [...this.testData];
  }

  getStatus(): { isRegistered: boolean; dataCount: number } {
    return { isRegistered: this.isRegistered, dataCount: this.testData.length };
  }

  private async registerWithManager(): Promise<void> {
    try {
      const { globalCleanupManager } = await import("./GlobalCleanupManager");
      globalCleanupManager.register("CleanupTestService", () => this.cleanup());
      this.isRegistered = true;
      console.log(`${TAG} Registered with global cleanup manager`);
    } catch (error) {
      console.error(`${TAG} Failed to register with cleanup manager:`, error);
    }
  }

  private cleanup(): void {
    console.log(`${TAG} ✅ Cleanup triggered - clearing test data`);
    console.log(`${TAG} Cleaning up ${this.testData.length} items`);
    this.testData = [];
    console.log(`${TAG} ✅ Cleanup completed`);
  }
}

export const cleanupTestService = new CleanupTestService();
