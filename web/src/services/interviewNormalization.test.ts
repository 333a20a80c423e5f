import { beforeEach, describe, expect, it, vi } from "vitest";
import { normalizeInterviewData } from "./interviewNormalization";

const NOW = Date.UTC(2025, 2, 1, 12, 0, 0);

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ["Date"] });
  vi.spyOn(console, "log").mockImplementation(() => {});
  return () => vi.useRealTimers();
});

const question = (extra = {}) => ({ id: "q1", content: "Sum two numbers", ...extra });

describe("where the parts come from", () => {
  it("takes the nested interview, the test beside it and the top-level questions", () => {
    expect(
      normalizeInterviewData({
        interview: { uuid: "i-1", test_uuid: "t-1", email: "e@x", candidate_email: "c@x", name: "N", candidate_name: "C",
          status: "started", date_created: "2025-01-01T00:00:00Z" },
        test: { uuid: "t-1", name: "Name", title: "Title", description: "D", time_limit_minutes: 30 },
        questions: [question({ is_html: 1, order: 3, language: "go" })],
      }),
    ).toEqual({
      uuid: "i-1", test_uuid: "t-1", candidate_email: "e@x", candidate_name: "N", status: "started",
      date_created: "2025-01-01T00:00:00Z",
      test: { uuid: "t-1", title: "Name", description: "D", time_limit_minutes: 30,
        questions: [{ id: "q1", content: "Sum two numbers", is_html: true, order: 3, language: "go" }] },
    });
  });

  it("uses the body itself when `interview` lacks `uuid` but the body has `uuid` and `test_uuid`", () => {
    const interview = normalizeInterviewData({
      interview: { status: "started" },
      uuid: "i-2", test_uuid: "t-2", candidate_email: "c@x", status: "pending",
      test: { uuid: "t-2", title: "Only a title" },
      questions: [question()],
    });
    expect(interview).toMatchObject({ uuid: "i-2", test_uuid: "t-2", candidate_email: "c@x", status: "pending",
      test: { title: "Only a title" } });
  });

  it("falls back to the interview's own test and its questions, then makes a test from the body's name", () => {
    expect(
      normalizeInterviewData({
        interview: { uuid: "i-3", status: "s", test: { uuid: "t-3", questions: [question()] } },
        questions: "not a list",
      })?.test,
    ).toMatchObject({ uuid: "t-3", questions: [{ id: "q1" }] });

    expect(
      normalizeInterviewData({ uuid: "i-4", test_uuid: "t-4", title: "From the title", questions: [question()] })?.test,
    ).toMatchObject({ uuid: "t-4", title: "From the title" });
  });

  it.each([
    ["no interview at all", { test: { uuid: "t" }, questions: [question()] }],
    ["an interview without status", { interview: { uuid: "i" }, test: { uuid: "t" }, questions: [question()] }],
    ["no test and no name", { interview: { uuid: "i", status: "s" }, questions: [question()] }],
    ["no questions anywhere", { interview: { uuid: "i", status: "s" }, test: { uuid: "t" } }],
    ["an empty question list", { interview: { uuid: "i", status: "s" }, test: { uuid: "t" }, questions: [] }],
    ["not an object", "<html>502 Bad Gateway</html>"],
  ])("answers none for %s", (_name, body) => {
    expect(normalizeInterviewData(body)).toBeNull();
  });
});

describe("which value wins", () => {
  const base = { interview: { uuid: "i", status: "s" }, test: { uuid: "t" } };

  it.each([
    ["`name` before `title`", { test: { uuid: "t", name: "N", title: "T" } }, (i: any) => i.test.title, "N"],
    ["`title` when `name` is empty", { test: { uuid: "t", name: "", title: "T" } }, (i: any) => i.test.title, "T"],
    ["`email` before `candidate_email`", { interview: { uuid: "i", status: "s", email: "e@x", candidate_email: "c@x" } },
      (i: any) => i.candidate_email, "e@x"],
    ["`candidate_email` when `email` is missing", { interview: { uuid: "i", status: "s", candidate_email: "c@x" } },
      (i: any) => i.candidate_email, "c@x"],
    ["an empty e-mail without either", {}, (i: any) => i.candidate_email, ""],
    ["`time_limit_minutes` of 0 becomes 45", { test: { uuid: "t", time_limit_minutes: 0 } },
      (i: any) => i.test.time_limit_minutes, 45],
    ["no `time_limit_minutes` becomes 45", {}, (i: any) => i.test.time_limit_minutes, 45],
    ["the test's uuid when the interview has no `test_uuid`", {}, (i: any) => i.test_uuid, "t"],
    ["the standard name without one", {}, (i: any) => i.candidate_name, "Anonymous Candidate"],
    ["now as the creation time", {}, (i: any) => i.date_created, new Date(NOW).toISOString()],
  ])("%s", (_name, overrides, read, value) => {
    const interview = normalizeInterviewData({ ...base, questions: [question()], ...overrides });
    expect(read(interview)).toBe(value);
  });

  it("keeps `order` 0, numbers the rest by position and fills what a question lacks", () => {
    const interview = normalizeInterviewData({ ...base, questions: [{ order: 0 }, { id: "x", order: null }, null] });
    expect(interview?.test.questions).toEqual([
      { id: "question_0", content: "Question 1", is_html: false, order: 0, language: "javascript" },
      { id: "x", content: "Question 2", is_html: false, order: 1, language: "javascript" },
      { id: "question_2", content: "Question 3", is_html: false, order: 2, language: "javascript" },
    ]);
  });
});
