import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { StrictMode } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import App from "./App";
import { autoUpdaterService } from "./services/AutoUpdaterService";
import { globalCleanupManager } from "./services/GlobalCleanupManager";
import { installFakeBridge } from "./test/fakeBridge";
import { CANDIDATE, probe } from "./test/shellProbes";

vi.mock("./pages/Login", () => import("./test/shellProbes").then((m) => ({ default: m.LoginProbe })));
vi.mock("./pages/InterviewPage", () => import("./test/shellProbes").then((m) => ({ default: m.InterviewProbe })));
vi.mock("./pages/PlaygroundPage", () => import("./test/shellProbes").then((m) => ({ default: m.PlaygroundProbe })));

const UUID = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
// A screen that is still loading keeps the previous one in the page, hidden: wait until one is left.
async function expectWhere(text: string) {
  await waitFor(() => expect(screen.getAllByTestId("where").map((e) => e.textContent)).toEqual([text]));
}

let errors: ReturnType<typeof vi.spyOn>;
let log: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  sessionStorage.clear();
  probe.loginThrows = null;
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
  log = vi.spyOn(console, "log").mockImplementation(() => {});
});

describe("routes and the user record", () => {
  it("starts at the sign-in screen and sends /interview there without a record", async () => {
    render(<App />);
    await expectWhere("login / null");
    fireEvent.click(screen.getByRole("button", { name: "to interview" }));
    await expectWhere("login / null");
  });

  it("opens /playground without a record", async () => {
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "to playground" }));
    await expectWhere("playground /playground null");
    expect(sessionStorage.getItem("interviewUser")).toBeNull();
  });

  it("opens /interview once signed in, mirrors the record in session storage and removes it on sign-out", async () => {
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "sign in" }));
    expect(JSON.parse(sessionStorage.getItem("interviewUser")!)).toEqual(CANDIDATE);
    fireEvent.click(screen.getByRole("button", { name: "sign out" }));
    expect(sessionStorage.getItem("interviewUser")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "to interview" }));
    await expectWhere("login / null");

    fireEvent.click(screen.getByRole("button", { name: "sign in" }));
    fireEvent.click(screen.getByRole("button", { name: "to interview" }));
    await expectWhere("interview /interview null");
  });

  it("restores the stored record without writing it again, at the sign-in screen", async () => {
    // Not the text JSON.stringify would write: a rewrite would show.
    const stored = `{ "email": "ada@example.org", "name": "Ada Lovelace", "inviteCode": "${UUID}" }`;
    sessionStorage.setItem("interviewUser", stored);
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    render(<App />);
    await expectWhere("login / null");
    fireEvent.click(screen.getByRole("button", { name: "to interview" }));
    await expectWhere("interview /interview null");
    expect(sessionStorage.getItem("interviewUser")).toBe(stored);
    expect(setItem).not.toHaveBeenCalled();
  });

  it.each([["{not json"], ["42"], ["null"], ['["a"]']])("removes a corrupt record %s and starts signed out", async (text) => {
    sessionStorage.setItem("interviewUser", text);
    render(<App />);
    await settle();
    expect(sessionStorage.getItem("interviewUser")).toBeNull();
    expect(errors).toHaveBeenCalledWith("Failed to parse user data:", expect.any(Error));
    fireEvent.click(screen.getByRole("button", { name: "to interview" }));
    await expectWhere("login / null");
  });

  it("opens a pending interview with its UUID once a record is set, and removes the key", async () => {
    sessionStorage.setItem("interviewUser", JSON.stringify(CANDIDATE));
    sessionStorage.setItem("pendingInterview", UUID);
    render(<App />);
    await expectWhere(`interview /interview {"interviewUuid":"${UUID}"}`);
    expect(sessionStorage.getItem("pendingInterview")).toBeNull();
    expect(log).toHaveBeenCalledWith("Processing pending interview:", UUID);
  });
});

describe("protocol-URL links", () => {
  it.each([
    ["a wrong type", { type: "practice", uuid: UUID }],
    ["an empty uuid", { type: "interview", uuid: "" }],
    ["a uuid that is no UUID", { type: "interview", uuid: "../../admin" }],
    ["a UUID with more around it", { type: "interview", uuid: `${UUID}/finish` }],
    ["a number for the uuid", { type: "interview", uuid: 7 }],
    ["no payload", null],
    ["a text payload", "talvoro://interview/" + UUID],
  ])("change nothing with %s", async (_name, payload) => {
    const bridge = installFakeBridge();
    render(<App />);
    await expectWhere("login / null");
    await settle();
    act(() => void bridge.emit("protocol-url", payload));
    await settle();
    expect(log).toHaveBeenCalledWith("Received protocol URL data:", payload);
    await expectWhere("login / null");
    expect(sessionStorage.getItem("pendingInterview")).toBeNull();
  });

  it("keep an interview for after the sign-in, and open it at once when signed in", async () => {
    const bridge = installFakeBridge();
    render(<App />);
    await expectWhere("login / null");
    await settle();

    act(() => void bridge.emit("protocol-url", { type: "interview", uuid: UUID }));
    expect(sessionStorage.getItem("pendingInterview")).toBe(UUID);
    await expectWhere("login / null");

    // The sign-in takes the pending interview.
    fireEvent.click(screen.getByRole("button", { name: "sign in" }));
    await expectWhere(`interview /interview {"interviewUuid":"${UUID}"}`);
    expect(sessionStorage.getItem("pendingInterview")).toBeNull();

    // Signed in now: the handler sees the record and navigates directly.
    await settle();
    const other = "0b7e4a3c-1d2f-4e5a-8b6c-7d8e9f0a1b2c";
    act(() => void bridge.emit("protocol-url", { type: "interview", uuid: other }));
    await expectWhere(`interview /interview {"interviewUuid":"${other}"}`);
    expect(sessionStorage.getItem("pendingInterview")).toBeNull();
  });

  it("leave one subscription after quick changes of the record, also under StrictMode", async () => {
    const bridge = installFakeBridge();
    render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
    const signIn = await screen.findByRole("button", { name: "sign in" });
    const signOut = screen.getByRole("button", { name: "sign out" });
    // Each change re-subscribes before the previous listen has answered.
    act(() => void fireEvent.click(signIn));
    act(() => void fireEvent.click(signOut));
    act(() => void fireEvent.click(signIn));
    await settle();
    await settle();
    expect(bridge.listenerCount("protocol-url")).toBe(1);
    const listens = bridge.callsOf("plugin:event|listen").filter((c) => (c.args as { event: string }).event === "protocol-url");
    expect(bridge.callsOf("plugin:event|unlisten")).toHaveLength(listens.length - 1);

    act(() => void bridge.emit("protocol-url", { type: "interview", uuid: UUID }));
    await expectWhere(`interview /interview {"interviewUuid":"${UUID}"}`);
  });

  it("are not listened for outside the application", async () => {
    render(<App />);
    await expectWhere("login / null");
    expect(errors).not.toHaveBeenCalledWith("[App] ❌ Could not listen for protocol URLs:", expect.anything());
  });
});

describe("self-update", () => {
  it("starts without waiting for the first check, logs a failed start, and stops when App goes", async () => {
    let failStart: (error: unknown) => void = () => {};
    const initialize = vi
      .spyOn(autoUpdaterService, "initialize")
      .mockReturnValue(new Promise<void>((_resolve, reject) => (failStart = reject)));
    const destroy = vi.spyOn(autoUpdaterService, "destroy").mockImplementation(() => {});
    const { unmount } = render(<App />);
    // The screen is up while the first check is still out.
    await expectWhere("login / null");
    expect(initialize).toHaveBeenCalledTimes(1);
    failStart("boom");
    await settle();
    expect(errors).toHaveBeenCalledWith("Auto-updater init failed:", "boom");
    expect(destroy).not.toHaveBeenCalled();
    unmount();
    expect(destroy).toHaveBeenCalledTimes(1);
  });
});

describe("restart and unload", () => {
  it("restarts from the app-level boundary with no session key left", async () => {
    sessionStorage.setItem("interviewUser", JSON.stringify(CANDIDATE));
    sessionStorage.setItem("pendingInterview", UUID);
    sessionStorage.setItem("talvoro_jwt_token", "{}");
    probe.loginThrows = "boom";
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "Restart App" }));
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Application Error");
    expect(sessionStorage.length).toBe(0);
  });

  it("runs each clean-up action twice on an unload (the sweep, then the full clean-up), and stops when App goes", async () => {
    const action = vi.fn();
    globalCleanupManager.register("ShellProbe", action);
    try {
      const { unmount } = render(<App />);
      await expectWhere("login / null");
      window.dispatchEvent(new Event("beforeunload"));
      expect(action).toHaveBeenCalledTimes(2);
      expect(log).toHaveBeenCalledWith("[App] beforeunload event triggered - performing cleanup");
      await settle();
      expect(log).toHaveBeenCalledWith("[App] ✅ All cleanup completed successfully");
      window.dispatchEvent(new Event("unload"));
      expect(log).toHaveBeenCalledWith("[App] Registered services at unload:", ["ShellProbe"]);

      unmount();
      log.mockClear();
      window.dispatchEvent(new Event("beforeunload"));
      expect(action).toHaveBeenCalledTimes(3); // the manager's own sweep only
      expect(log).not.toHaveBeenCalledWith("[App] beforeunload event triggered - performing cleanup");
    } finally {
      globalCleanupManager.unregister("ShellProbe");
    }
  });
});
