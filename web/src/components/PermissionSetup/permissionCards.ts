// What the set-up screen shows, derived from the check service's summary and the screen's own state.
import type { PermissionSummary } from "../../services/permissionCheckService";

export type CardStatus = "checking" | "granted" | "denied";

export interface CardStatuses {
  camera: CardStatus;
  screen: CardStatus;
  apps: CardStatus;
}

const fromGranted = (granted: boolean | undefined): CardStatus => (granted === true ? "granted" : "denied");

/**
 * The three cards from a summary. A card whose preview holds a live stream keeps its status (left out here); a
 * summary without an application entry (a failed check) leaves the App Check passing.
 */
export function cardsFromSummary(
  summary: PermissionSummary,
  live: { camera: boolean; screen: boolean },
): Partial<CardStatuses> & { apps: CardStatus } {
  return {
    ...(live.camera ? {} : { camera: fromGranted(summary.webcam?.granted) }),
    ...(live.screen ? {} : { screen: fromGranted(summary.screenRecording?.granted) }),
    apps: summary.prohibitedApps ? fromGranted(summary.prohibitedApps.granted) : "granted",
  };
}

/** After "Refresh Permissions": every card from its entry, a missing entry counting as denied. */
export function cardsFromRefresh(summary: PermissionSummary): CardStatuses {
  return {
    camera: fromGranted(summary.webcam?.granted),
    screen: fromGranted(summary.screenRecording?.granted),
    apps: fromGranted(summary.prohibitedApps?.granted),
  };
}

/** The passing App Check's line: a failed scan says so instead of claiming a clean machine. */
export function appsGrantedText(summary: PermissionSummary | null | undefined): string {
  const entry = summary?.prohibitedApps;
  return entry?.granted && entry.error ? entry.error : "No prohibited apps";
}

export function appsDetectedText(count: number): string {
  return `${count} prohibited app${count === 1 ? "" : "s"} detected`;
}

export function startButtonLabel(s: {
  isLoading: boolean;
  permissionCheckLoading: boolean;
  screenStatus: CardStatus;
  canStartInterview: boolean;
}): string {
  if (s.isLoading) return "Starting Interview...";
  if (s.permissionCheckLoading) return "Checking Permissions...";
  if (s.screenStatus === "denied") return "Request Screen Permission";
  if (!s.canStartInterview) return "Grant Permissions to Continue";
  return "Start Interview";
}
