// Turns the interview service's start answer into one `Interview` record. The service has answered in several
// shapes (the interview nested or at the top level, the test beside it or inside it, the questions in one of
// three places); the first value present wins, and a record without any question is refused.
import type { Interview, Question } from "../types/interview";

type Json = Record<string, unknown>;

const isObject = (v: unknown): v is Json => v !== null && typeof v === "object" && !Array.isArray(v);
const isEmpty = (v: unknown) => v === undefined || v === null || v === "";

/** The first value that is neither missing nor empty text, else the fallback. */
function first<T>(fallback: T, ...values: unknown[]): T {
  for (const v of values) if (!isEmpty(v)) return v as T;
  return fallback;
}

function interviewPart(body: Json): Json | null {
  const nested = body.interview;
  if (isObject(nested) && !isEmpty(nested.uuid) && !isEmpty(nested.status)) return nested;
  if (!isEmpty(body.uuid) && !isEmpty(body.test_uuid)) return body;
  return null;
}

function testPart(body: Json, interview: Json): Json | null {
  if (isObject(body.test) && !isEmpty(body.test.uuid)) return body.test;
  if (isObject(interview.test)) return interview.test;
  if (!isEmpty(body.name) || !isEmpty(body.title)) {
    return { uuid: first("synthetic-test", interview.test_uuid), name: first("Interview Test", body.name, body.title) };
  }
  return null;
}

function questionList(body: Json, interview: Json, test: Json): unknown[] | null {
  if (Array.isArray(body.questions)) return body.questions;
  if (isObject(interview.test) && Array.isArray(interview.test.questions)) return interview.test.questions;
  if (Array.isArray(test.questions)) return test.questions;
  return null;
}

function question(raw: unknown, i: number): Question {
  const q = isObject(raw) ? raw : {};
  return {
    id: first(`question_${i}`, q.id),
    content: first(`Question ${i + 1}`, q.content),
    is_html: Boolean(q.is_html),
    order: q.order !== undefined && q.order !== null ? (q.order as number) : i,
    language: first("javascript", q.language),
  };
}

/** The normalised interview of a start answer, or null when it has no interview, test or question. */
export function normalizeInterviewData(body: unknown): Interview | null {
  try {
    console.log("[AUDIT] Raw backend response structure:", JSON.stringify(body, null, 2));
    if (!isObject(body)) return null;
    const interview = interviewPart(body);
    if (!interview) return null;
    const test = testPart(body, interview);
    if (!test) return null;
    const questions = questionList(body, interview, test);
    if (!questions) {
      console.log("[AUDIT] No questions found in any expected location");
      return null;
    }

    const ms = Date.now();
    const record: Interview = {
      uuid: first(`fallback-${ms}`, interview.uuid),
      test_uuid: first(`test-${ms}`, interview.test_uuid, test.uuid),
      candidate_email: first("", interview.email, interview.candidate_email),
      candidate_name: first("Anonymous Candidate", interview.name, interview.candidate_name),
      status: first("active", interview.status),
      date_created: first(new Date(ms).toISOString(), interview.date_created),
      test: {
        uuid: first(`test-${ms}`, test.uuid),
        title: first("Interview Test", test.name, test.title),
        description: first("Technical interview assessment", test.description),
        // No limit, and a limit of 0, both mean the standard 45 minutes.
        time_limit_minutes: (test.time_limit_minutes as number) || 45,
        questions: questions.map(question),
      },
    };
    if (record.test.questions.length === 0) {
      console.log("[AUDIT] CRITICAL: Final normalized interview has no questions!");
      return null;
    }
    return record;
  } catch (error) {
    console.error("[AUDIT] Interview normalisation failed:", error);
    return null;
  }
}
