import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AutoSaveService, DRAFT_PREFIX, type DraftAnswer } from "../../services/AutoSaveService";
import { TIMERS_TO_FAKE } from "../../test/blobs";
import { fakeFlowServices, interview, UUID, type CallLog } from "../../test/flowRig";
import type { FlowServices } from "./flowServices";
import { currentQuestionOf, initialPageState, usePageState } from "./pageState";
import QuestionNavigation from "./QuestionNavigation";
import { useQuestionFlow, type QuestionFlow } from "./questionFlow";

// The step as the page draws it, with a textarea for the editor.
function Step({
  services,
  autoSave,
  drafts = {},
  exit,
  onFlow,
}: {
  services: FlowServices;
  autoSave: AutoSaveService;
  drafts?: Record<string, DraftAnswer>;
  exit: () => Promise<void>;
  onFlow?: (flow: QuestionFlow) => void;
}) {
  const page = usePageState(() => ({ ...initialPageState(), activeStep: 1, interviewData: interview(2), draftAnswers: drafts }));
  const flow = useQuestionFlow({ page, currentLanguage: "go", handleInterviewExit: exit, services });
  onFlow?.(flow);
  const { state } = page;
  const question = currentQuestionOf(state);
  if (state.error) return <div role="alert">{state.error}</div>;
  if (state.activeStep === 2) return <p>step 2</p>;
  return (
    <div>
      <h2>{question?.content}</h2>
      <textarea
        aria-label="editor"
        value={state.currentContent}
        onChange={(e) => {
          page.update({ currentContent: e.target.value });
          autoSave.onContentChange(UUID, question!.id, e.target.value, "go");
        }}
      />
      <QuestionNavigation page={page} flow={flow} currentLanguage="go" />
    </div>
  );
}

function rig(overrides: Parameters<typeof fakeFlowServices>[1] = {}, drafts?: Record<string, DraftAnswer>) {
  const log: CallLog = [];
  // The real auto-save over the page's local storage, its calls in the log too.
  const autoSave = new AutoSaveService({}, { storage: localStorage, network: { onNetworkEvent: () => () => undefined } });
  autoSave.startAutoSave(UUID);
  const { services } = fakeFlowServices(log, {
    ...overrides,
    autoSave: {
      disableAutoSaveForQuestion: (u: string, q: string) => autoSave.disableAutoSaveForQuestion(u, q),
      forceSave: (u: string, q: string, c: string, l?: string) => autoSave.forceSave(u, q, c, l),
      stopAutoSave: (clear?: boolean) => autoSave.stopAutoSave(clear),
    },
  });
  const exit = vi.fn(async () => void log.push(["page.exit"]));
  let flow: QuestionFlow | null = null;
  render(<Step services={services} autoSave={autoSave} drafts={drafts} exit={exit} onFlow={(f) => (flow = f)} />);
  return { log, exit, autoSave, flow: () => flow! };
}

const editor = () => screen.getByLabelText("editor") as HTMLTextAreaElement;
const type = (text: string) => fireEvent.change(editor(), { target: { value: text } });
const button = (name: RegExp) => screen.getByRole("button", { name });
async function click(name: RegExp) {
  fireEvent.click(button(name));
  await act(() => vi.advanceTimersByTimeAsync(0));
}
const storedDraft = (questionId: string) =>
  (JSON.parse(localStorage.getItem(`${DRAFT_PREFIX}${UUID}_${questionId}`) ?? "null") as DraftAnswer | null)?.content;
// The service calls that reached the interview service, without their metadata.
const apiCalls = (log: CallLog) =>
  log
    .filter((c) => c[0] === "api.submitAnswer" || c[0] === "api.trackQuestionView")
    .map((c) => (c[0] === "api.submitAnswer" ? ["answer", (c[1] as { question_id: string; content: string }).question_id, (c[1] as { content: string }).content] : ["view", c[2]]));

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ toFake: [...TIMERS_TO_FAKE] });
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("moving between questions", () => {
  it("submits the question left at every move, empty or unchanged, and reports every arrival", async () => {
    const { log } = rig();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(button(/Previous Question/)).toHaveProperty("disabled", true);

    await click(/Next Question/); // nothing typed
    expect(screen.getByRole("heading").textContent).toBe("Question 2 text");
    type("fn main() {}");
    await click(/Previous Question/);
    expect(editor().value).toBe(""); // its submitted answer was empty: no draft comes back
    await click(/Next Question/); // unchanged
    expect(editor().value).toBe("fn main() {}");

    expect(apiCalls(log)).toEqual([
      ["view", "q1"],
      ["answer", "q1", ""],
      ["view", "q2"],
      ["answer", "q2", "fn main() {}"],
      ["view", "q1"],
      ["answer", "q1", ""],
      ["view", "q2"],
    ]);
    const [answer] = log.find((c) => c[0] === "api.submitAnswer")!.slice(1) as [Record<string, unknown>];
    expect(answer).toEqual({
      interview_uuid: UUID,
      question_id: "q1",
      content: "",
      language: "go",
      metadata: { submitted_at: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/) },
    });
    const captures = log.filter((c) => String(c[0]).startsWith("webcam.capture")).map((c) => [c[0], c[1]]);
    expect(captures.slice(0, 4)).toEqual([
      ["webcam.captureQuestionTransition", 1],
      ["webcam.captureQuestionMilestone", 1],
      ["webcam.captureQuestionTransition", 0],
      ["webcam.captureQuestionMilestone", 0],
    ]);
  });

  it("keeps a submitted answer as its draft, and later edits of it write none until the next move sends them", async () => {
    const { log } = rig();
    type("first try");
    await click(/Next Question/);
    expect(storedDraft("q1")).toBe("first try");

    await click(/Previous Question/);
    expect(editor().value).toBe("first try");
    expect(screen.queryByText("Answer saved")).not.toBeNull();
    type("second try");
    await act(() => vi.advanceTimersByTimeAsync(5000)); // past the typing pause
    expect(storedDraft("q1")).toBe("first try");

    await click(/Next Question/);
    expect(apiCalls(log).filter((c) => c[0] === "answer").at(-1)).toEqual(["answer", "q1", "second try"]);
    expect(storedDraft("q1")).toBe("second try");
  });

  it("a question with a stored draft opens with it", async () => {
    const draft: DraftAnswer = { interviewUuid: UUID, questionId: "q2", content: "from before", lastSaved: Date.now(), language: "go" };
    rig({}, { q2: draft });
    await click(/Next Question/);
    expect(editor().value).toBe("from before");
  });

  it.each([
    ["a refusal", async () => ({ success: false, error: "Authentication failed. Please try again." }), "Authentication failed. Please try again."],
    ["a throw", async () => Promise.reject(new Error("offline")), "Failed to save answer. Please try again."],
  ])("%s keeps the typed text as the draft and shows the error", async (_, fails, text) => {
    let calls = 0;
    const submit = async () => (++calls === 1 ? { success: true } : fails());
    rig({ api: { submitAnswer: submit } });
    type("v1");
    await click(/Next Question/); // accepted: the question is disabled for auto-save from now on
    await click(/Previous Question/); // this one fails: q2 ("") keeps a draft and the error takes over
    expect(screen.getByRole("alert").textContent).toBe(text);
    expect(storedDraft("q2")).toBe("");
    expect(storedDraft("q1")).toBe("v1");
  });

  it("a failed submission of an answer submitted earlier still stores the new text", async () => {
    let calls = 0;
    rig({ api: { submitAnswer: async () => (++calls <= 2 ? { success: true } : { success: false }) } });
    type("v1");
    await click(/Next Question/);
    await click(/Previous Question/);
    type("v2, lost to the service");
    await click(/Next Question/);
    expect(screen.getByRole("alert").textContent).toBe("Failed to save answer. Please try again.");
    expect(storedDraft("q1")).toBe("v2, lost to the service");
  });
});

describe("the last question", () => {
  it("reads Finish Interview and starts the finish: disabled, Finalizing..., then Saving... while the dialog is open", async () => {
    const slowFinish = () => new Promise<{ success: boolean }>((resolve) => setTimeout(() => resolve({ success: true }), 1000));
    const { log } = rig({ api: { completeInterview: slowFinish } });
    await click(/Next Question/);
    expect(button(/Finish Interview/)).toHaveProperty("disabled", false);
    await click(/Finish Interview/);
    expect(button(/Finalizing/)).toHaveProperty("disabled", true);
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(button(/Saving\.\.\./)).toHaveProperty("disabled", true);
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    expect(screen.queryByText("step 2")).not.toBeNull();
    const finals = log.filter((c) => c[0] === "api.submitAnswer").map((c) => (c[1] as { metadata: object }).metadata);
    expect(finals[1]).toMatchObject({ final_submission: "true" });
  });

  it.each([
    ["succeeds", async () => ({ success: true })],
    ["is refused", async () => ({ success: false })],
  ])("the timer-expired exit ends at the page exit when the finish %s", async (_, complete) => {
    const r = rig({ api: { completeInterview: complete } });
    const exiting = act(() => r.flow().handleTimerExpiredLogout());
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    await exiting;
    const order = r.log.map((c) => c[0]);
    expect(order.at(-1)).toBe("page.exit");
    expect(order).toContain("api.completeInterview");
  });
});
