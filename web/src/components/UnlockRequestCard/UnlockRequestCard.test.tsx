// The unlock request card against the shared fake interview service, through the real API client.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { type FakeInterview, fakeInterview, loadServices } from "../../test/fakeInterview";
import { generateDeviceFingerprint } from "../../utils/deviceFingerprint";
import type { UnlockRequestCardProps } from "./index";

const UUID = "3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c";
const EMAIL = "grace@example.org";
const PENDING = "A request has already been submitted and is being reviewed by the hiring manager.";

let fake: FakeInterview;
let services: Awaited<ReturnType<typeof loadServices>>;
let Card: typeof import("./index").default;

// MUI and the client are loaded once for the file (a fresh load per test is slow in jsdom); the fake's tenant
// and the token are reset before each test.
vi.setConfig({ testTimeout: 20_000, hookTimeout: 30_000 });

beforeAll(async () => {
  fake = await fakeInterview();
  services = await loadServices(fake.base);
  Card = (await import("./index")).default;
});

beforeEach(async () => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  await fake.reset();
  services.api.clearInterviewToken();
});

afterAll(() => services.tokens.destroy());

async function signIn() {
  const token = await fake.token({ interview_uuid: UUID, candidate_email: EMAIL, device_fingerprint: generateDeviceFingerprint() });
  await services.api.setInterviewToken(token, UUID, EMAIL);
  return token;
}

function show(props: Partial<UnlockRequestCardProps> = {}) {
  const user = userEvent.setup({ delay: null });
  const callbacks = { onRequestSubmitted: vi.fn(), onClose: vi.fn() };
  const view = render(<Card interviewUuid={UUID} {...callbacks} {...props} />);
  const rerender = (more: Partial<UnlockRequestCardProps>) =>
    view.rerender(<Card interviewUuid={UUID} {...callbacks} {...props} {...more} />);
  return { user, ...callbacks, rerender, unmount: view.unmount };
}

const field = () => screen.getByRole("textbox", { name: /Detailed explanation for unlock request/ });
const isDisabled = () => (submitButton() as HTMLButtonElement).disabled;
const submitButton = () => screen.getByRole("button", { name: /Submit Unlock Request|Request |Submitting/ });
const requests = async () => (await fake.log("unlock_request")).filter((r) => r.method === "POST");

async function typeReason(user: ReturnType<typeof userEvent.setup>, text: string) {
  await user.click(field());
  await user.paste(text);
}

/** The submit button's tooltip text, or null when hovering shows none (waiting `patience` ms for it). */
async function tooltipOf(user: ReturnType<typeof userEvent.setup>, patience = 5000) {
  await user.hover(submitButton().parentElement!);
  const tip = await screen.findByRole("tooltip", {}, { timeout: patience }).catch(() => null);
  const text = tip?.textContent ?? null;
  await user.unhover(submitButton().parentElement!);
  return text;
}

describe("the request", () => {
  it("sends the trimmed reason with the token and shows the success view", async () => {
    const token = await signIn();
    const { user, onRequestSubmitted, onClose } = show();
    await typeReason(user, "  Browser crashed  ");
    expect(isDisabled()).toBe(false);
    await user.click(submitButton());

    await screen.findByText("Request Submitted Successfully");
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(onRequestSubmitted).toHaveBeenCalledTimes(1);
    const [sent] = await requests();
    expect(sent.path).toBe(`/api/candidate/interviews/${UUID}/unlock-request`);
    expect(sent.json).toEqual({ reason: "Browser crashed" });
    expect(sent.headers.authorization).toBe(`Bearer ${token}`);

    await user.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("enables the button by the typed length, but submits only a trimmed reason of 10 to 300", async () => {
    const { user } = show();
    const cases: [string, boolean][] = [
      ["", false],
      ["123456789", false],
      ["1234567890", true],
      ["x".repeat(300), true],
      ["   abcdefg", true],
    ];
    for (const [text, enabled] of cases) {
      await user.clear(field());
      if (text) await typeReason(user, text);
      expect(isDisabled(), JSON.stringify(text)).toBe(!enabled);
      screen.getByText(`${text.length}/300`);
    }
    expect(await tooltipOf(user, 500)).toBeNull();

    // Ten characters as typed, seven once trimmed.
    await user.clear(field());
    await typeReason(user, " abcdefg  ");
    await user.click(submitButton());
    screen.getByText("Please provide a detailed explanation (minimum 10 characters)");
    expect(field().getAttribute("aria-invalid")).toBe("true");
    expect(await requests()).toEqual([]);
    // Typing clears the message.
    await user.type(field(), "h");
    expect(screen.queryByText(/minimum 10 characters\)$/)).toBeNull();

    await user.clear(field());
    expect(await tooltipOf(user)).toBe("Complete reason to enable (minimum 10 characters)");
  });

  it("keeps the first 300 characters of a longer paste", async () => {
    const { user } = show();
    await typeReason(user, "a".repeat(299) + "bc" + "d".repeat(99));
    expect((field() as HTMLTextAreaElement).value).toBe("a".repeat(299) + "b");
    screen.getByText("300/300");
    expect(isDisabled()).toBe(false);
  });

  it("turns a duplicate answer in any case into the pending state, status unchanged", async () => {
    const duplicates = [
      { status: 409, body: { error: "Unlock request already pending for this interview" } },
      { status: 400, body: { error: "DUPLICATE unlock request" } },
      { status: 400, body: { error: "A request is Pending For This Interview" } },
    ];
    for (const answer of duplicates) {
      await fake.script("unlock_request", answer);
      const { user, unmount } = show();
      await typeReason(user, "My laptop restarted by itself");
      await user.click(submitButton());

      await screen.findByText(PENDING);
      expect(submitButton().textContent).toContain("Submit Unlock Request");
      expect(isDisabled()).toBe(true);
      expect(screen.queryByText("Request Already Submitted")).toBeNull(); // the status's own notice is not shown
      unmount();
    }
    expect(await requests()).toHaveLength(3);
  });

  it("shows the service's text, a fallback for none, and a network notice for a failure", async () => {
    const { user } = show();
    await typeReason(user, "The power went out at noon");

    await fake.script("unlock_request", { status: 400, body: { error: '<img src="x" onerror="alert(1)"> not allowed' } });
    await user.click(submitButton());
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain('<img src="x" onerror="alert(1)"> not allowed');
    expect(alert.querySelector("img")).toBeNull();
    expect(isDisabled()).toBe(false);

    const submit = vi.spyOn(services.api, "submitUnlockRequest");
    submit.mockResolvedValueOnce({ success: false });
    await user.click(submitButton());
    await screen.findByText("Failed to submit request. Please try again.");

    submit.mockRejectedValueOnce(new TypeError("Load failed"));
    await user.click(submitButton());
    await screen.findByText("Network error. Please check your connection.");
    expect(submitButton().textContent).toContain("Submit Unlock Request");
    expect(isDisabled()).toBe(false);
  });

  it("reads 'Submitting Request...' while the request runs", async () => {
    await fake.script("unlock_request", { status: 200, body: { success: true }, delay: 0.4 });
    const { user } = show();
    await typeReason(user, "Network dropped for a minute");
    await user.click(submitButton());
    expect(submitButton().textContent).toContain("Submitting Request...");
    expect(isDisabled()).toBe(true);
    await screen.findByText("Request Submitted Successfully");
  });
});

describe("an earlier request", () => {
  it("shows each status's notice, label and tooltip", async () => {
    const table = [
      {
        status: "pending" as const,
        severity: "Info",
        heading: "Request Already Submitted",
        text: PENDING,
        label: "Request Already Submitted",
        tooltip: "Request already submitted and pending review",
      },
      {
        status: "approved" as const,
        severity: "Success",
        heading: "Request Approved",
        text: "Your unlock request has been approved! You may now restart the interview.",
        label: "Request Approved",
        tooltip: "Request already approved",
      },
      {
        status: "denied" as const,
        severity: "Warning",
        heading: null,
        text: "Your unlock request was denied. Please contact the hiring team for assistance.",
        label: "Request Denied",
        tooltip: "Request was denied",
      },
    ];
    for (const row of table) {
      const { user, rerender, unmount } = show();
      // A reason typed before the status came: the tooltip then names the status.
      await typeReason(user, "Everything froze during question two");
      rerender({ unlockStatus: row.status });

      expect(screen.queryByRole("textbox")).toBeNull();
      const notice = screen.getByRole("alert");
      expect(notice.className, row.status).toContain(`MuiAlert-standard${row.severity}`);
      expect(notice.textContent).toContain(row.text);
      if (row.heading) within(notice).getByText(row.heading);
      if (row.status === "pending") {
        expect(notice.textContent).toMatch(
          /You'll receive an email notification once the hiring manager reviews your request\.$/,
        );
      }
      expect(submitButton().textContent).toContain(row.label);
      expect(isDisabled()).toBe(true);
      expect(await tooltipOf(user)).toBe(row.tooltip);
      unmount();
    }
  });

  it("is pending from the start, and back to a fresh request when the status is none again", async () => {
    const { user, rerender } = show({ unlockStatus: "pending" });
    screen.getByText(PENDING);
    expect(isDisabled()).toBe(true);

    rerender({ unlockStatus: "none" });
    expect(screen.queryByText(PENDING)).toBeNull();
    await typeReason(user, "Browser crashed twice in a row");
    expect(isDisabled()).toBe(false);
  });

  it("says it is checking while the status loads, with no field and no button", () => {
    show({ isStatusLoading: true });
    screen.getByText("Checking unlock request status...");
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(screen.queryByRole("button", { name: /Submit/ })).toBeNull();
  });

  it("explains the policy and closes from its header", async () => {
    const { user, onClose } = show();
    screen.getByRole("heading", { name: "Request Interview Unlock" });
    screen.getByText("🔒 Interview Security Policy");
    screen.getByText("• The hiring manager may create a new interview with different questions");
    await user.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
