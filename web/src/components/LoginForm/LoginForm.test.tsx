import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEVELOPMENT_IDENTITY, PRIVACY_POLICY_URL } from "../../constants/buildSettings";
import { UserContext } from "../../contexts/UserContext";
import { interviewApiService } from "../../services/interviewApiService";
import type { Interview } from "../../types/interview";
import { installFakeBridge } from "../../test/fakeBridge";
import { setPageSettings } from "../../test/fakeInterview";
import LoginForm from ".";

// The form's first render builds all of its styles: seconds on a busy machine.
vi.setConfig({ testTimeout: 20_000 });

const UUID = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const INTERVIEW = { uuid: UUID, test: { questions: [] } } as unknown as Interview;

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

function renderForm({ strict = false } = {}) {
  const setValidatedUser = vi.fn();
  const ui = (
    <UserContext.Provider value={{ validatedUser: null, setValidatedUser }}>
      <MemoryRouter>
        <Routes>
          <Route path="/" element={<LoginForm mounted />} />
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>
    </UserContext.Provider>
  );
  const result = render(strict ? <StrictMode>{ui}</StrictMode> : ui);
  return { ...result, setValidatedUser };
}

const field = (name: RegExp) => screen.getByRole("textbox", { name }) as HTMLInputElement;
const email = () => field(/Email Address/);
const fullName = () => field(/Full Name/);
const code = () => field(/Interview Access Code/);
const consent = () => screen.getByRole("checkbox") as HTMLInputElement;
const submitButton = () => screen.getByRole("button", { name: "Begin proctored interview session" }) as HTMLButtonElement;
const alertText = () => screen.queryByRole("alert")?.textContent ?? null;
const formOf = () => submitButton().closest("form")!;

async function fillIn(values: { email?: string; name?: string; code?: string; consent?: boolean }) {
  const user = userEvent.setup({ delay: null });
  // Pasted, one input event a field: typing key by key re-renders the form per character, too slow on a busy
  // machine.
  const put = async (input: HTMLInputElement, value: string) => {
    await user.click(input);
    await user.paste(value);
  };
  if (values.email) await put(email(), values.email);
  if (values.name) await put(fullName(), values.name);
  if (values.code) await put(code(), values.code);
  if (values.consent) await user.click(consent());
  return user;
}

let log: ReturnType<typeof vi.spyOn>;
let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  log = vi.spyOn(console, "log").mockImplementation(() => {});
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
});

describe("submission", () => {
  it("keeps the button disabled without consent, and a forced submission shows the consent text", async () => {
    const validate = vi.spyOn(interviewApiService, "validateAccessCode");
    renderForm();
    await fillIn({ email: "ada@example.org", name: "Ada", code: UUID });
    expect(submitButton().disabled).toBe(true);
    fireEvent.submit(formOf());
    expect(alertText()).toBe("You must accept the Terms and Conditions to proceed");
    expect(validate).not.toHaveBeenCalled();
    // Ticking the box clears the error and enables the button.
    fireEvent.click(consent());
    expect(alertText()).toBeNull();
    expect(submitButton().disabled).toBe(false);
  });

  it.each([
    ["an e-mail without its at sign", { email: "ada.example.org", name: "Ada", code: UUID }],
    ["no name", { email: "ada@example.org", code: UUID }],
    ["no access code", { email: "ada@example.org", name: "Ada" }],
  ])("sends nothing with %s: the webview's own validation stops it", async (_case, values) => {
    const validate = vi.spyOn(interviewApiService, "validateAccessCode");
    renderForm();
    const user = await fillIn({ ...values, consent: true });
    await user.click(submitButton());
    expect(validate).not.toHaveBeenCalled();
    expect(formOf().checkValidity()).toBe(false);
    expect(submitButton().textContent).toBe("Begin Proctored Interview");
  });

  it("sends the values as typed, stores the user record and opens the interview", async () => {
    let finish: (value: { success: true; interview: Interview }) => void = () => {};
    const validate = vi
      .spyOn(interviewApiService, "validateAccessCode")
      .mockReturnValue(new Promise((resolve) => (finish = resolve)));
    const { setValidatedUser } = renderForm();
    const user = await fillIn({ email: "ada@example.org", name: "  Ada Lovelace ", code: ` ${UUID} `, consent: true });
    await user.click(submitButton());
    expect(validate).toHaveBeenCalledWith({ email: "ada@example.org", name: "  Ada Lovelace ", inviteCode: ` ${UUID} ` });
    // While the service answers: one validation, whatever else is tried.
    expect(submitButton().disabled).toBe(true);
    expect(submitButton().textContent).toBe("Validating Access...");
    expect((screen.getByRole("button", { name: "Try playground mode without signing in" }) as HTMLButtonElement).disabled).toBe(true);
    act(() => formOf().requestSubmit());
    expect(validate).toHaveBeenCalledTimes(1);

    await act(async () => finish({ success: true, interview: INTERVIEW }));
    expect(setValidatedUser).toHaveBeenCalledWith({
      email: "ada@example.org",
      name: "  Ada Lovelace ",
      inviteCode: ` ${UUID} `,
      interview: INTERVIEW,
    });
    expect(screen.getByTestId("where").textContent).toBe("/interview");
  });

  it.each([
    ["the service's text", { success: false, error: "Interview not found. Please check your access code." }, "Interview not found. Please check your access code."],
    ["no text", { success: false }, "Invalid access code"],
    ["success without an interview", { success: true }, "Invalid access code"],
  ])("shows a refusal with %s, keeps the values, and typing hides it", async (_case, answer, shown) => {
    vi.spyOn(interviewApiService, "validateAccessCode").mockResolvedValue(answer);
    const { setValidatedUser } = renderForm();
    const user = await fillIn({ email: "ada@example.org", name: "Ada", code: UUID, consent: true });
    await user.click(submitButton());
    expect(alertText()).toBe(shown);
    expect(setValidatedUser).not.toHaveBeenCalled();
    expect([email().value, fullName().value, code().value, consent().checked]).toEqual(["ada@example.org", "Ada", UUID, true]);
    expect(submitButton().disabled).toBe(false);
    await user.type(fullName(), "x");
    expect(alertText()).toBeNull();
  });

  it("shows its own text for a thrown failure", async () => {
    vi.spyOn(interviewApiService, "validateAccessCode").mockRejectedValue(new Error("socket closed"));
    renderForm();
    const user = await fillIn({ email: "ada@example.org", name: "Ada", code: UUID, consent: true });
    await user.click(submitButton());
    expect(alertText()).toBe("An error occurred. Please try again.");
    expect(errors).toHaveBeenCalledWith("Error validating code:", expect.any(Error));
  });
});

describe("auto-fill", () => {
  it("takes a pending interview into the code field only, with the chip, and does not ask the program", async () => {
    const bridge = installFakeBridge().answer("get_auto_interview_code", UUID);
    sessionStorage.setItem("pendingInterview", UUID);
    // StrictMode's second mount finds the key gone: it must not fall through to the program's code.
    renderForm({ strict: true });
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(code().value).toBe(UUID);
    expect([email().value, fullName().value, consent().checked]).toEqual(["", "", false]);
    expect(screen.queryByText("Auto-filled from invitation link")).not.toBeNull();
    expect(sessionStorage.getItem("pendingInterview")).toBeNull();
    expect(bridge.commands()).not.toContain("get_auto_interview_code");
    expect(log).toHaveBeenCalledWith("Protocol URL interview code detected, auto-filling form...");
  });

  it("signs in with the development identity 1000 ms after a code, once, where the page settings switch it on", async () => {
    vi.useFakeTimers();
    setPageSettings({ developmentSignIn: true });
    installFakeBridge().answer("get_auto_interview_code", UUID);
    const validate = vi.spyOn(interviewApiService, "validateAccessCode").mockResolvedValue({ success: false });
    renderForm({ strict: true });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect([email().value, fullName().value, code().value, consent().checked]).toEqual([
      DEVELOPMENT_IDENTITY.email,
      DEVELOPMENT_IDENTITY.name,
      UUID,
      true,
    ]);
    expect(log).toHaveBeenCalledWith("Auto interview code detected, auto-filling form...");
    await act(() => vi.advanceTimersByTimeAsync(999));
    expect(validate).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(log).toHaveBeenCalledWith("Auto-submitting login form...");
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(validate).toHaveBeenCalledTimes(1);
    expect(validate).toHaveBeenCalledWith({ ...DEVELOPMENT_IDENTITY, inviteCode: UUID });
  });

  it("does not submit when the form goes away within the 1000 ms", async () => {
    vi.useFakeTimers();
    setPageSettings({ developmentSignIn: true });
    installFakeBridge().answer("get_auto_interview_code", UUID);
    const validate = vi.spyOn(interviewApiService, "validateAccessCode");
    const { unmount } = renderForm();
    await act(() => vi.advanceTimersByTimeAsync(500));
    unmount();
    await vi.advanceTimersByTimeAsync(2000);
    expect(validate).not.toHaveBeenCalled();
  });

  it("without the switch fills the code only: no identity, no consent, no submission", async () => {
    vi.useFakeTimers();
    setPageSettings({ apiBaseUrl: "http://127.0.0.1:9" });
    installFakeBridge().answer("get_auto_interview_code", UUID);
    const validate = vi.spyOn(interviewApiService, "validateAccessCode");
    renderForm();
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect([email().value, fullName().value, code().value, consent().checked]).toEqual(["", "", UUID, false]);
    expect(screen.queryByText("Auto-filled from invitation link")).toBeNull();
    expect(validate).not.toHaveBeenCalled();
  });

  it.each([
    ["no code", (b: ReturnType<typeof installFakeBridge>) => b.answer("get_auto_interview_code", null)],
    ["an empty code", (b: ReturnType<typeof installFakeBridge>) => b.answer("get_auto_interview_code", "")],
    ["a refusal", (b: ReturnType<typeof installFakeBridge>) => b.refuse("get_auto_interview_code", "Command get_auto_interview_code not found")],
  ])("leaves the form empty with %s", async (_case, script) => {
    setPageSettings({ developmentSignIn: true });
    script(installFakeBridge());
    renderForm();
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect([email().value, fullName().value, code().value, consent().checked]).toEqual(["", "", "", false]);
  });
});

describe("links and context", () => {
  it("opens the privacy policy from the consent words without toggling the box; a refusal is only logged", async () => {
    const bridge = installFakeBridge().answerOnce("plugin:opener|open_url", null);
    bridge.refuseOnce("plugin:opener|open_url", "Failed to open url: no handler");
    renderForm();
    const words = screen.getByRole("link", { name: "Terms and Privacy Policy" });
    fireEvent.click(words);
    expect(consent().checked).toBe(false);
    fireEvent.keyDown(words, { key: "Enter" });
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(consent().checked).toBe(false);
    expect(PRIVACY_POLICY_URL).toMatch(/^https:\/\/[^/]+\/test-privacy-policy$/);
    expect(bridge.callsOf("plugin:opener|open_url").map((c) => c.args)).toEqual([
      { url: PRIVACY_POLICY_URL },
      { url: PRIVACY_POLICY_URL },
    ]);
    expect(errors).toHaveBeenCalledWith("Failed to open privacy policy:", "Failed to open url: no handler");
    // The rest of the label still toggles it.
    fireEvent.click(screen.getByText(/I consent to interview monitoring/));
    expect(consent().checked).toBe(true);
  });

  it("offers the playground without signing in", () => {
    renderForm();
    fireEvent.click(screen.getByRole("button", { name: "Try playground mode without signing in" }));
    expect(screen.getByTestId("where").textContent).toBe("/playground");
  });

  it("refuses to render without the user context", () => {
    expect(() =>
      render(
        <MemoryRouter>
          <LoginForm mounted />
        </MemoryRouter>,
      ),
    ).toThrow("UserContext must be used within a UserContext.Provider");
  });
});
