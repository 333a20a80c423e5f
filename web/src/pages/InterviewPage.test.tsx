import "../test/jsdomLayout";
import { EditorView } from "@codemirror/view";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UserContext, type ValidatedUser } from "../contexts/UserContext";
import { simpleLanguageServerManager } from "../services/lsp/SimpleLanguageServerManager";
import { webSocketLspTransportManager } from "../services/lsp/WebSocketLspTransport";
import { FakeLspTransport } from "../test/fakeLspTransport";
import { fakePageServices, interviewRecord, summary, UUID } from "../test/fakePageServices";
import InterviewPage from "./InterviewPage";

vi.setConfig({ testTimeout: 30_000 });

const USER: ValidatedUser = { email: "ada@example.org", name: "Ada Lovelace", inviteCode: UUID, interview: interviewRecord() };
const NoPreview = () => null;
// The whole page renders in jsdom: slow on a machine running the whole suite.
const SLOW = { timeout: 15_000 };

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(webSocketLspTransportManager, "getTransport").mockImplementation(
    async (language: string) => new FakeLspTransport(`file:///tmp/lsp-workspace-${language}/main.x`) as never,
  );
  vi.spyOn(simpleLanguageServerManager, "startServer").mockImplementation(async () => true);
  for (const level of ["log", "info", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

function mount(user: ValidatedUser = USER, fake = fakePageServices()) {
  const users: Array<ValidatedUser | null> = [];
  function Shell() {
    const [validatedUser, setUser] = useState<ValidatedUser | null>(user);
    const setValidatedUser = (next: ValidatedUser | null) => {
      users.push(next);
      setUser(next);
    };
    return (
      <UserContext.Provider value={{ validatedUser, setValidatedUser }}>
        <MemoryRouter initialEntries={["/interview"]}>
          <Routes>
            <Route path="/" element={<p>Sign-in screen</p>} />
            <Route
              path="/interview"
              element={
                validatedUser ? (
                  <InterviewPage services={fake.services} previews={{ CameraPreview: NoPreview, ScreenPreview: NoPreview }} />
                ) : (
                  <p>Sign-in screen</p>
                )
              }
            />
          </Routes>
        </MemoryRouter>
      </UserContext.Provider>
    );
  }
  const view = render(<Shell />);
  return { ...fake, users, view };
}

const step = () => screen.getByTestId("interview-page").getAttribute("data-step");

describe("the interview page", () => {
  it("step 0: a fresh permission check, the explanation once, and the drafts shown at step 1", async () => {
    const fake = fakePageServices();
    fake.answer("autoSave.getAllDrafts", () => [
      { interviewUuid: UUID, questionId: "q1", content: "function reverse(s) {}", lastSaved: 1, language: "javascript" },
    ]);
    const t = mount(USER, fake);

    await screen.findByText("Continue to Setup", {}, SLOW);
    expect(t.calls.find((c) => c.name === "permissions.checkAllPermissions")?.args).toEqual([true]);
    expect(t.calls.find((c) => c.name === "autoSave.getAllDrafts")?.args).toEqual([UUID]);
    expect(t.names()).not.toContain("api.validateAccessCode");
    fireEvent.click(screen.getByText("Continue to Setup"));
    expect(localStorage.getItem("talvoro_permissions_explained")).toBe("true");
    await waitFor(() => expect(screen.queryByText("Continue to Setup")).toBeNull(), SLOW);

    const start = await screen.findByRole("button", { name: /Start Interview/ }, SLOW);
    await waitFor(() => expect((start as HTMLButtonElement).disabled).toBe(false), SLOW);
    fireEvent.click(start);
    await waitFor(() => expect(t.names()).toContain("explanations.initialize"), SLOW);

    expect(step()).toBe("1");
    expect(screen.getByText("Question 1 of 2")).toBeTruthy();
    expect(screen.getByTestId("question-content").textContent).toContain("Reverse a string.");
    expect(screen.getByTestId("draft-restored").textContent).toContain("Draft Restored");
    await waitFor(() => expect(document.querySelector(".cm-content")?.textContent).toBe("function reverse(s) {}"), SLOW);
    expect(screen.getByTestId("monitored-chip").textContent).toContain("Monitored Interview");
    expect(screen.getByTestId("interview-timer")).toBeTruthy();
    expect(t.names()).toContain("network.startMonitoring");

    // An edit stays in the editor and goes to auto-save with its question.
    const view = EditorView.findFromDOM(document.querySelector(".cm-editor") as HTMLElement)!;
    act(() => view.dispatch({ changes: { from: view.state.doc.length, insert: " // done" } }));
    await act(() => new Promise((resolve) => setTimeout(resolve, 100)));
    expect(view.state.doc.toString()).toBe("function reverse(s) {} // done");
    expect(t.calls.filter((c) => c.name === "autoSave.onContentChange").map((c) => c.args)).toEqual([
      [UUID, "q1", "function reverse(s) {} // done", "javascript"],
    ]);
  });

  it("shows the explanation only while the machine has not acknowledged it", async () => {
    localStorage.setItem("talvoro_permissions_explained", "true");
    mount();
    await screen.findByRole("button", { name: /Start Interview/ }, SLOW);
    expect(screen.queryByText("Continue to Setup")).toBeNull();
  });

  it("shows only the loading text, then only the error text", async () => {
    const fake = fakePageServices();
    let refuse!: () => void;
    fake.answer("api.validateAccessCode", () => new Promise((resolve) => (refuse = () => resolve({ success: false, error: "Access code expired" }))));
    mount({ ...USER, interview: undefined }, fake);
    expect(await screen.findByText("Loading interview...", {}, SLOW)).toBeTruthy();
    await act(async () => refuse());
    expect(screen.getByTestId("interview-error").textContent).toContain("Access code expired");
    expect(screen.queryByRole("button", { name: /Start Interview/ })).toBeNull();
  });

  it("the exit dialog's Exit returns to the sign-in screen", async () => {
    localStorage.setItem("talvoro_permissions_explained", "true");
    const t = mount();
    fireEvent.click(await screen.findByRole("button", { name: /exit/i }, SLOW));
    expect(await screen.findByText("Exit Interview?", {}, SLOW)).toBeTruthy();
    expect(screen.getByText("Are you sure you want to exit the interview? Your progress will be lost.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Exit" }));
    expect(await screen.findByText("Sign-in screen", {}, SLOW)).toBeTruthy();
    expect(t.users).toEqual([null]);
    // The clean-up at unmount followed the exit's own list.
    expect(t.names().slice(-6)).toEqual([
      "security.stopSecuritySession",
      "proctor.stopSession",
      "webcam.stopCapture",
      "network.stopMonitoring",
      "autoSave.stopAutoSave",
      "photos.stop",
    ]);
  });

  it("the lock overlay shows the reason and the streams, and offers Resume only with both", async () => {
    localStorage.setItem("talvoro_permissions_explained", "true");
    const t = mount();
    await screen.findByRole("button", { name: /Start Interview/ }, SLOW);
    act(() => void document.dispatchEvent(new CustomEvent("interviewLocked", { detail: { reason: "Screen sharing stopped", timestamp: 1 } })));
    const overlay = screen.getByTestId("interview-lock-overlay");
    expect(overlay.textContent).toContain("Interview Locked");
    expect(overlay.textContent).toContain("Screen sharing stopped");
    expect(overlay.textContent).toContain("Camera: OK");
    expect(overlay.textContent).toContain("Screen: OK");
    expect(overlay.textContent).toContain("What should I do?");
    expect(screen.getByRole("button", { name: "Resume Interview" })).toBeTruthy();
    act(() => void document.dispatchEvent(new CustomEvent("interviewUnlocked", { detail: { previousReason: "x", timestamp: 2 } })));
    expect(screen.queryByTestId("interview-lock-overlay")).toBeNull();

    t.proctor.isCameraActive = () => false;
    act(() => void document.dispatchEvent(new CustomEvent("interviewLocked", { detail: { reason: "Camera lost", timestamp: 3 } })));
    expect(screen.getByTestId("interview-lock-overlay").textContent).toContain("Camera: Lost");
    expect(screen.queryByRole("button", { name: "Resume Interview" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Request Manual Unlock" }));
    expect(await screen.findByRole("dialog", { name: /unlock/i }, SLOW)).toBeTruthy();
  });

  it("a permission refusal at start shows its text and never calls the start endpoint", async () => {
    localStorage.setItem("talvoro_permissions_explained", "true");
    const fake = fakePageServices();
    const t = mount(USER, fake);
    const start = await screen.findByRole("button", { name: /Start Interview/ }, SLOW);
    await waitFor(() => expect((start as HTMLButtonElement).disabled).toBe(false), SLOW);
    fake.answer("permissions.checkAllPermissions", async () => summary(false));
    fireEvent.click(start);
    expect((await screen.findByTestId("interview-error", {}, SLOW)).textContent).toContain(
      "Please grant all required permissions before starting the interview.",
    );
    expect(t.names()).not.toContain("api.startInterview");
  });
});
