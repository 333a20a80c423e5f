// The four stages of the interview finish and how far one progress bar over all of them has come.

export type CompletionStage = "responses" | "photos" | "video" | "cleanup";

export interface StageConfig {
  stage: CompletionStage;
  title: string;
  description: string;
  /** Where the stage starts on the overall bar, in percent. */
  base: number;
  /** How much of the overall bar the stage covers, in percent. */
  range: number;
}

export const STAGE_CONFIGS: readonly StageConfig[] = [
  { stage: "responses", title: "Finalizing Your Responses", description: "Saving your answers and preparing for upload...", base: 0, range: 25 },
  { stage: "photos", title: "Uploading Interview Data", description: "Securely uploading photos and monitoring data...", base: 25, range: 25 },
  { stage: "video", title: "Processing Video Recording", description: "Uploading and processing your interview recording...", base: 50, range: 40 },
  { stage: "cleanup", title: "Completing Interview", description: "Finalizing secure data transfer and cleanup...", base: 90, range: 10 },
];

export function stageConfig(stage: CompletionStage): StageConfig {
  return STAGE_CONFIGS.find((s) => s.stage === stage) ?? STAGE_CONFIGS[0];
}

/** The overall progress: the stage's base plus its share of the stage's range, at most 100. */
export function displayedProgress(stage: CompletionStage, actualProgress: number): number {
  const c = stageConfig(stage);
  return Math.min(100, c.base + (actualProgress / 100) * c.range);
}

/** "{p}% Complete", p rounded to the nearest whole number, halves up. */
export function progressLabel(progress: number): string {
  return `${Math.floor(progress + 0.5)}% Complete`;
}

export type DotState = "current" | "passed" | "pending";

/** One dot per stage: the current one, those the progress is strictly beyond, and the rest. */
export function stageDots(stage: CompletionStage, progress: number): DotState[] {
  return STAGE_CONFIGS.map((c) => (c.stage === stage ? "current" : progress > c.base + c.range ? "passed" : "pending"));
}
