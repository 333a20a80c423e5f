// Three shared repeating timers ("cycles") in place of one timer per check. Each task keeps its own minimum
// interval, so a cycle's tick only runs the tasks whose interval has passed; five failures in a row switch a
// task off.

export type TaskPriority = "critical" | "normal" | "low";

export interface MonitoringTask {
  id: string;
  name: string;
  handler: () => unknown | Promise<unknown>;
  /** Minimum ms between two runs of this task. */
  interval: number;
  priority: TaskPriority;
  enabled?: boolean;
  lastRun?: number;
  nextRun?: number;
  errorCount?: number;
  maxErrors?: number;
}

export interface MonitoringCycle {
  name: string;
  interval: number;
  tasks: MonitoringTask[];
  lastRun: number;
  isRunning: boolean;
}

export interface SchedulerStats {
  cyclesCount: number;
  tasksCount: number;
  totalRuns: number;
  errorCount: number;
  averageRunTime: number;
  cpuSavings: number;
}

export interface SchedulerOptions {
  /** Unix ms. */
  now?: () => number;
  /** High-resolution ms, for run times. */
  hrNow?: () => number;
}

const DEFAULT_MAX_ERRORS = 5;

export class MonitoringScheduler {
  private readonly cycles = new Map<string, MonitoringCycle>();
  private readonly timers = new Map<string, ReturnType<typeof setInterval>>();
  private isStarted = false;
  private performanceMode = false;
  private readonly stats: SchedulerStats = {
    cyclesCount: 0,
    tasksCount: 0,
    totalRuns: 0,
    errorCount: 0,
    averageRunTime: 0,
    cpuSavings: 0,
  };
  private readonly now: () => number;
  private readonly hrNow: () => number;

  constructor(options: SchedulerOptions = {}) {
    this.now = options.now ?? (() => Date.now());
    this.hrNow = options.hrNow ?? (() => performance.now());
    this.createCycle("critical", 2000);
    this.createCycle("system", 30000);
    this.createCycle("maintenance", 60000);
  }

  createCycle(name: string, interval: number, tasks: MonitoringTask[] = []): void {
    this.cycles.set(name, { name, interval, tasks: [...tasks], lastRun: 0, isRunning: false });
    this.stats.cyclesCount = this.cycles.size;
    this.stats.tasksCount = this.countTasks();
    console.log(`Created monitoring cycle: ${name} (${interval}ms interval)`);
  }

  addTask(cycleName: string, task: MonitoringTask): void {
    const cycle = this.cycles.get(cycleName);
    if (!cycle) throw new Error(`Monitoring cycle '${cycleName}' not found`);
    task.enabled = task.enabled !== false;
    task.errorCount = 0;
    task.maxErrors = task.maxErrors ?? DEFAULT_MAX_ERRORS;
    cycle.tasks.push(task);
    this.stats.tasksCount = this.countTasks();
    console.log(`Added task '${task.name}' to cycle '${cycleName}'`);
  }

  removeTask(taskId: string): boolean {
    for (const cycle of this.cycles.values()) {
      const i = cycle.tasks.findIndex((t) => t.id === taskId);
      if (i < 0) continue;
      const [task] = cycle.tasks.splice(i, 1);
      this.stats.tasksCount = this.countTasks();
      console.log(`Removed task '${task.name}' from cycle '${cycle.name}'`);
      return true;
    }
    return false;
  }

  setTaskEnabled(taskId: string, enabled: boolean): boolean {
    const task = this.findTask(taskId);
    if (!task) return false;
    task.enabled = enabled;
    console.log(`Task '${task.name}' ${enabled ? "enabled" : "disabled"}`);
    return true;
  }

  start(): void {
    if (this.isStarted) {
      console.warn("Monitoring scheduler already started");
      return;
    }
    for (const cycle of this.cycles.values()) {
      if (cycle.tasks.length === 0) {
        console.log(`Skipping empty cycle: ${cycle.name}`);
        continue;
      }
      const period = this.performanceMode ? cycle.interval * 2 : cycle.interval;
      this.timers.set(cycle.name, setInterval(() => void this.runCycle(cycle), period));
      console.log(`Started cycle '${cycle.name}' with ${cycle.tasks.length} tasks (${period}ms interval)`);
    }
    this.isStarted = true;
    console.log(`Started ${this.cycles.size} monitoring cycles with ${this.countTasks()} tasks`);
  }

  stop(): void {
    if (!this.isStarted) return;
    for (const [name, timer] of this.timers) {
      clearInterval(timer);
      console.log(`Stopped cycle: ${name}`);
    }
    this.timers.clear();
    this.isStarted = false;
    console.log("Monitoring scheduler stopped");
  }

  enablePerformanceMode(): void {
    if (this.performanceMode) return;
    this.performanceMode = true;
    console.log("Performance mode enabled - reducing monitoring frequency");
    this.restartIfStarted();
  }

  disablePerformanceMode(): void {
    if (!this.performanceMode) return;
    this.performanceMode = false;
    console.log("Performance mode disabled - normal monitoring frequency");
    this.restartIfStarted();
  }

  getStats(): SchedulerStats {
    const tasks = this.countTasks();
    this.stats.cpuSavings = tasks === 0 ? 0 : ((tasks - this.cycles.size) / tasks) * 100;
    return { ...this.stats };
  }

  getStatus() {
    return {
      isStarted: this.isStarted,
      performanceMode: this.performanceMode,
      cycles: Array.from(this.cycles.values(), (c) => ({
        name: c.name,
        interval: c.interval,
        tasksCount: c.tasks.length,
        lastRun: c.lastRun,
        isRunning: c.isRunning,
        tasks: c.tasks.map((t) => ({
          id: t.id,
          name: t.name,
          enabled: t.enabled !== false,
          priority: t.priority,
          errorCount: t.errorCount ?? 0,
          lastRun: t.lastRun,
        })),
      })),
      stats: this.getStats(),
    };
  }

  /** Runs a cycle once, under the same skip rules as a timer tick. */
  runCycleNow(cycleName: string): Promise<void> {
    const cycle = this.cycles.get(cycleName);
    if (!cycle) throw new Error(`Cycle '${cycleName}' not found`);
    console.log(`Manually running cycle: ${cycleName}`);
    return this.runCycle(cycle);
  }

  private async runCycle(cycle: MonitoringCycle): Promise<void> {
    if (cycle.isRunning) {
      console.warn(`Cycle '${cycle.name}' still running, skipping this iteration`);
      return;
    }
    cycle.isRunning = true;
    const started = this.hrNow();
    try {
      const enabled = cycle.tasks.filter((t) => t.enabled !== false);
      await Promise.allSettled(enabled.map((t) => this.runTask(t)));
      cycle.lastRun = this.now();
      this.stats.totalRuns++;
      const took = this.hrNow() - started;
      this.stats.averageRunTime =
        this.stats.totalRuns === 1 ? took : this.stats.averageRunTime * 0.9 + took * 0.1;
      if (took > 100) {
        console.warn(`Cycle '${cycle.name}' took ${took.toFixed(1)}ms (${enabled.length} tasks)`);
      }
    } catch (e) {
      console.error(`Error in cycle '${cycle.name}':`, e);
      this.stats.errorCount++;
    } finally {
      cycle.isRunning = false;
    }
  }

  private async runTask(task: MonitoringTask): Promise<void> {
    const now = this.now();
    if (task.lastRun !== undefined && now - task.lastRun < task.interval) return;
    task.lastRun = now;
    task.nextRun = now + task.interval;
    try {
      await task.handler();
      task.errorCount = 0;
    } catch (e) {
      task.errorCount = (task.errorCount ?? 0) + 1;
      this.stats.errorCount++;
      const max = task.maxErrors ?? DEFAULT_MAX_ERRORS;
      console.error(`Task '${task.name}' failed (${task.errorCount}/${max}):`, e);
      if (task.errorCount >= max) {
        task.enabled = false;
        console.error(`Task '${task.name}' disabled due to repeated failures`);
      }
    }
  }

  private restartIfStarted(): void {
    if (!this.isStarted) return;
    this.stop();
    this.start();
  }

  private findTask(taskId: string): MonitoringTask | undefined {
    for (const cycle of this.cycles.values()) {
      const task = cycle.tasks.find((t) => t.id === taskId);
      if (task) return task;
    }
    return undefined;
  }

  private countTasks(): number {
    let n = 0;
    for (const cycle of this.cycles.values()) n += cycle.tasks.length;
    return n;
  }
}

export const monitoringScheduler = new MonitoringScheduler();
