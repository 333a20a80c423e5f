import { describe, expect, it } from "vitest";
import type { ValidatedUser } from "../../contexts/UserContext";
import { fakeContext, interviewRecord, UUID } from "../../test/fakePageServices";
import type { Interview } from "../../types/interview";
import { loadInterview } from "./loadInterview";

const USER: ValidatedUser = { email: "ada@example.org", name: "Ada Lovelace", inviteCode: UUID };
const record = interviewRecord();

const DEFECTS: Array<[string, Interview]> = [
  ["without a UUID", { ...record, uuid: "" }],
  ["without a test", { ...record, test: undefined as unknown as Interview["test"] }],
  ["without questions", { ...record, test: { ...record.test, questions: [] } }],
];

describe("loading the interview", () => {
  it.each([
    ["by access code", null, [
      "Invalid interview data: Missing interview ID. Please try again.",
      "Invalid interview data: Missing test information. Please try again.",
      "Invalid interview data: No questions found. Please contact support.",
    ]],
    ["by UUID", UUID, [
      "Invalid interview data: Missing interview ID. Please check the invitation link.",
      "Invalid interview data: Missing test information. Please try again.",
      "Invalid interview data: No questions found. Please contact support.",
    ]],
  ])("%s: each record defect gives its text", async (_source, routeUuid, texts) => {
    for (const [index, [, defective]] of DEFECTS.entries()) {
      const t = fakeContext({}, { user: USER, routeUuid });
      t.answer("api.validateAccessCode", async () => ({ success: true, interview: defective }));
      t.answer("api.getInterview", async () => defective);
      await loadInterview(t.ctx);
      expect(t.page.stateRef.current).toMatchObject({ error: texts[index], interviewData: null, isLoading: false });
    }
  });

  it.each([
    ["a refusal with text", "api.validateAccessCode", async () => ({ success: false, error: "Access code expired" }), null, "Access code expired"],
    ["a refusal without text", "api.validateAccessCode", async () => ({ success: false }), null, "Failed to load interview data."],
    ["a thrown sign-in call", "api.validateAccessCode", async () => Promise.reject(new Error("offline")), null,
      "Failed to load interview. Please check your connection."],
    ["no record by UUID", "api.getInterview", async () => null, UUID, "Interview not found or you do not have access to this interview."],
    ["a thrown UUID load", "api.getInterview", async () => Promise.reject(new Error("offline")), UUID,
      "Failed to load interview. Please check the invitation link or try again."],
  ])("%s", async (_name, endpoint, answer, routeUuid, text) => {
    const t = fakeContext({}, { user: USER, routeUuid });
    t.answer(endpoint, answer);
    await loadInterview(t.ctx);
    expect(t.names()).toEqual([endpoint]);
    expect(t.page.stateRef.current).toMatchObject({ error: text, isLoading: false, interviewData: null });
  });

  it("takes the user record's interview without a request, even with an empty question list", async () => {
    const empty = { ...record, test: { ...record.test, questions: [], time_limit_minutes: 30 } };
    const t = fakeContext({ error: "old" }, { user: { ...USER, interview: empty } });
    await loadInterview(t.ctx);
    expect(t.names()).toEqual([]);
    expect(t.page.stateRef.current).toMatchObject({ interviewData: empty, timeLimitMinutes: 30, error: null });
  });

  it("loads by access code when the user record's interview has no question list", async () => {
    const { questions: _dropped, ...test } = record.test;
    const t = fakeContext({}, { user: { ...USER, interview: { ...record, test } } });
    await loadInterview(t.ctx);
    expect(t.calls).toEqual([{ name: "api.validateAccessCode", args: [{ email: USER.email, name: USER.name, inviteCode: UUID }] }]);
    expect(t.page.stateRef.current).toMatchObject({ interviewData: record, timeLimitMinutes: 60, error: null });
  });

  it("prefers the route's UUID and writes it into the user record", async () => {
    const other = "0e1d2c3b-4a59-4687-9a0b-1c2d3e4f5a6b";
    const t = fakeContext({}, { user: { ...USER, interview: record }, routeUuid: other });
    t.answer("api.getInterview", async () => ({ ...record, uuid: other, test: { ...record.test, time_limit_minutes: 0 } }));
    await loadInterview(t.ctx);
    expect(t.calls[0]).toEqual({ name: "api.getInterview", args: [other] });
    expect(t.users).toEqual([{ ...USER, interview: record, inviteCode: other }]);
    expect(t.page.stateRef.current).toMatchObject({ timeLimitMinutes: 45, error: null });
    expect(t.page.stateRef.current.interviewData?.uuid).toBe(other);
  });

  it("shows the loading state while a load runs", async () => {
    const t = fakeContext({}, { user: USER });
    let seen: boolean | undefined;
    t.answer("api.validateAccessCode", async () => {
      seen = t.page.stateRef.current.isLoading;
      return { success: true, interview: record };
    });
    await loadInterview(t.ctx);
    expect(seen).toBe(true);
    expect(t.page.stateRef.current.isLoading).toBe(false);
  });
});
