import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeBridge, installFakeBridge } from "../test/fakeBridge";
import { AUTO_UPDATER_EVENT, AutoUpdaterService, type AutoUpdaterEventDetail } from "./AutoUpdaterService";
import { shortNotes } from "./updateDialogs";

const HANDLE = { id: 7, version: "1.2.0", currentVersion: "1.0.0", date: "2025-06-01T12:00:00Z", body: "Faster start-up" };
const INFO = { available: true, version: "1.2.0", date: HANDLE.date, body: HANDLE.body, downloadUrl: "", signature: "" };
const CHECK = "plugin:updater|check";
const DOWNLOAD = "plugin:updater|download";
const INSTALL = "plugin:updater|install";
const RESTART = "plugin:process|restart";
const USER = JSON.stringify({ email: "ada@example.org", name: "Ada", inviteCode: "x" });

let seen: AutoUpdaterEventDetail[];
const record = (e: Event) => seen.push((e as CustomEvent<AutoUpdaterEventDetail>).detail);
const types = () => seen.map((d) => d.type);
const available = () => document.getElementById("update-available-alert");
const downloaded = () => document.getElementById("update-downloaded-alert");
const click = (id: string) => (document.getElementById(id) as HTMLButtonElement).click();
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A download that sends `messages` on its channel before it answers (or refuses with `refusal`). */
function scriptDownload(bridge: FakeBridge, messages: unknown[], refusal?: string) {
  bridge.answerOnce(DOWNLOAD, (args: { onEvent: string }) => {
    for (const m of messages) bridge.send(args.onEvent, m);
    return refusal === undefined ? null : Promise.reject(refusal);
  });
}
const progress = () => seen.filter((d) => d.type === "download-progress").map((d) => d.data);

let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  seen = [];
  document.addEventListener(AUTO_UPDATER_EVENT, record);
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  document.removeEventListener(AUTO_UPDATER_EVENT, record);
  document.body.innerHTML = "";
  vi.useRealTimers();
});

describe("checks", () => {
  it("asks the plugin once for two checks started together; the second answers at once", async () => {
    let answer: (v: unknown) => void = () => {};
    const bridge = installFakeBridge().answer(CHECK, () => new Promise((resolve) => (answer = resolve)));
    const service = new AutoUpdaterService();
    const first = service.checkForUpdates();
    expect(await service.checkForUpdates()).toEqual({ available: false });
    answer(HANDLE);
    expect(await first).toEqual(INFO);
    expect(bridge.callsOf(CHECK).map((c) => c.args)).toEqual([{}]);
    expect(service.getStatus()).toMatchObject({ isCheckingForUpdates: false, currentUpdateInfo: INFO });
  });

  it("shows no dialog without a newer version", async () => {
    installFakeBridge().answer(CHECK, null);
    expect(await new AutoUpdaterService().checkForUpdates()).toEqual({ available: false });
    expect(types()).toEqual(["update-not-available"]);
    expect(available()).toBeNull();
  });

  it.each([
    ["a refusal", (b: FakeBridge) => b.refuse(CHECK, "update check failed: cannot fetch https://u/updates/latest"), "update check failed: cannot fetch https://u/updates/latest"],
    ["an answer that is no handle", (b: FakeBridge) => b.answer(CHECK, { version: 3 }), "the update check answered no update handle"],
    ["no bridge (a plain browser)", null, "kestrel bridge is not available"],
  ])("answers no update and notifies the failure for %s", async (_case, script, text) => {
    if (script) script(installFakeBridge());
    const service = new AutoUpdaterService();
    expect(await service.checkForUpdates()).toEqual({ available: false });
    expect(seen).toEqual([{ type: "error", data: text }]);
    expect(errors).toHaveBeenCalledWith("❌ Update check failed:", text);
    expect(service.getStatus().isCheckingForUpdates).toBe(false);
    expect(available()).toBeNull();
  });

  it("offers an update with its version and notes as text, cut at 300 characters, line breaks kept", async () => {
    const notes = "<img src=x onerror=alert(1)>\nline two\n" + "n".repeat(301 - 38);
    expect(notes).toHaveLength(301);
    installFakeBridge().answer(CHECK, { ...HANDLE, version: "1.2.0<b>beta</b>", body: notes });
    await new AutoUpdaterService().checkForUpdates();
    const dialog = available()!;
    expect(dialog.querySelector("img, b")).toBeNull();
    expect(dialog.textContent).toContain("Update Available");
    expect(dialog.textContent).toContain("A new update is available (v1.2.0<b>beta</b>). Do you want to download it now?");
    const shown = [...dialog.querySelectorAll("div")].find((d) => d.textContent?.startsWith("<img"))!;
    expect(shown.textContent).toBe(notes.slice(0, 300) + "...");
    expect(shown.style.whiteSpace).toBe("pre-wrap");
    expect(getComputedStyle(dialog).zIndex).toBe("10000");
    expect(types()).toEqual(["update-available"]);

    click("skip-update-btn");
    expect(available()).toBeNull();
  });

  it.each([
    ["300 characters", "a".repeat(300), "a".repeat(300)],
    ["301 characters", "a".repeat(301), "a".repeat(300) + "..."],
    ["signs outside the basic plane, by character", "😀".repeat(301), "😀".repeat(300) + "..."],
  ])("cuts notes of %s", (_case, notes, shown) => {
    expect(shortNotes(notes)).toBe(shown);
  });

  it("checks at start and again 4 hours later, until destroyed", async () => {
    vi.useFakeTimers();
    const bridge = installFakeBridge().answer(CHECK, null);
    const service = new AutoUpdaterService();
    let initialized = false;
    void service.initialize().then(() => (initialized = true));
    expect(initialized).toBe(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(initialized).toBe(true);
    expect(bridge.callsOf(CHECK)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(4 * 60 * 60 * 1000 - 1);
    expect(bridge.callsOf(CHECK)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.callsOf(CHECK)).toHaveLength(2);
    service.destroy();
    await vi.advanceTimersByTimeAsync(8 * 60 * 60 * 1000);
    expect(bridge.callsOf(CHECK)).toHaveLength(2);
  });
});

describe("download and install", () => {
  async function offered(bridge: FakeBridge) {
    bridge.answer(CHECK, HANDLE);
    const service = new AutoUpdaterService();
    await service.checkForUpdates();
    seen = [];
    return service;
  }

  it("downloads from the dialog with progress up to the total, then installs and restarts from the second", async () => {
    const bridge = installFakeBridge().answer(INSTALL, null).answer(RESTART, null);
    await offered(bridge);
    scriptDownload(bridge, [
      { event: "Started", data: { contentLength: 1000 } },
      { event: "Progress", data: { chunkLength: 400 } },
      { event: "Progress", data: { chunkLength: 600 } },
      { event: "Finished" },
    ]);
    click("download-update-btn");
    expect(available()).toBeNull();
    await settle();
    expect(bridge.callsOf(DOWNLOAD)[0].args).toEqual({ id: 7, onEvent: expect.stringMatching(/^__kestrel_channel__:/) });
    expect(progress()).toEqual([
      { downloadedBytes: 0, totalBytes: 1000, percentage: 0 },
      { downloadedBytes: 400, totalBytes: 1000, percentage: 40 },
      { downloadedBytes: 1000, totalBytes: 1000, percentage: 100 },
    ]);
    expect(seen.at(-1)).toEqual({ type: "update-downloaded", data: INFO });
    expect(bridge.openChannels()).toBe(0);

    expect(downloaded()!.textContent).toContain("Update downloaded. The application will restart to apply the update.");
    expect(downloaded()!.querySelectorAll("button")).toHaveLength(1);
    click("restart-now-btn");
    expect(downloaded()).toBeNull();
    await settle();
    expect(bridge.commands().slice(-2)).toEqual([INSTALL, RESTART]);
    expect(bridge.callsOf(INSTALL)[0].args).toEqual({ id: 7 });
    expect(bridge.callsOf(RESTART)[0].args).toEqual({});
  });

  it("counts a download of unknown length against 100, the percentage never above 100", async () => {
    const bridge = installFakeBridge();
    const service = await offered(bridge);
    scriptDownload(bridge, [
      { event: "Started", data: { contentLength: null } },
      { event: "Progress", data: { chunkLength: 60 } },
      { event: "Progress", data: { chunkLength: 4096 } },
      { event: "Finished" },
    ]);
    expect(await service.downloadUpdate()).toBe(true);
    expect(progress()).toEqual([
      { downloadedBytes: 0, totalBytes: 100, percentage: 0 },
      { downloadedBytes: 60, totalBytes: 100, percentage: 60 },
      { downloadedBytes: 4156, totalBytes: 100, percentage: 100 },
    ]);
  });

  it("keeps the update after a failed download, so a later Download Now tries again", async () => {
    const bridge = installFakeBridge();
    const service = await offered(bridge);
    scriptDownload(bridge, [{ event: "Started", data: { contentLength: 10 } }], "update download failed: connection reset");
    expect(await service.downloadUpdate()).toBe(false);
    expect(seen.at(-1)).toEqual({ type: "error", data: "update download failed: connection reset" });
    expect(errors).toHaveBeenCalledWith("❌ Update download failed:", "update download failed: connection reset");
    expect(downloaded()).toBeNull();
    expect(service.getStatus().isDownloadingUpdate).toBe(false);

    await service.checkForUpdates();
    scriptDownload(bridge, [{ event: "Finished" }]);
    click("download-update-btn");
    await settle();
    expect(bridge.callsOf(DOWNLOAD).map((c) => (c.args as { id: number }).id)).toEqual([7, 7]);
    expect(downloaded()).not.toBeNull();
  });

  it("reports a restart without a downloaded package, or without any update, as an error and stays up", async () => {
    const bridge = installFakeBridge().refuse(INSTALL, "nothing was downloaded for update 7").answer(RESTART, null);
    await new AutoUpdaterService().quitAndInstall();
    expect(seen).toEqual([{ type: "error", data: "No update available to install" }]);
    expect(bridge.commands()).toEqual([]);

    const service = await offered(bridge);
    await service.quitAndInstall();
    expect(seen).toEqual([{ type: "error", data: "nothing was downloaded for update 7" }]);
    expect(errors).toHaveBeenCalledWith("❌ Failed to install update and restart:", "nothing was downloaded for update 7");
    expect(bridge.commands()).not.toContain(RESTART);
  });

  it("shows neither dialog while a user record is set, also for a download that finishes then", async () => {
    const bridge = installFakeBridge().answer(CHECK, HANDLE);
    const service = new AutoUpdaterService();
    sessionStorage.setItem("interviewUser", USER);
    expect(await service.checkForUpdates()).toEqual(INFO);
    expect(available()).toBeNull();
    expect(types()).toEqual(["update-available"]);

    // Offered on the sign-in screen; the candidate signs in while it downloads.
    sessionStorage.removeItem("interviewUser");
    await service.checkForUpdates();
    bridge.answerOnce(DOWNLOAD, (args: { onEvent: string }) => {
      sessionStorage.setItem("interviewUser", USER);
      bridge.send(args.onEvent, { event: "Finished" });
      return null;
    });
    click("download-update-btn");
    await settle();
    expect(types().at(-1)).toBe("update-downloaded");
    expect(downloaded()).toBeNull();
    expect(bridge.commands()).not.toContain(INSTALL);
  });
});
