// Canned answers of the API client's mock mode (no service address, or a "localhost" one): no request is sent.
import type { Interview, User } from "../types/interview";

export const MOCK_TOKEN_PREFIX = "mock-jwt-token-";
export const MOCK_EMAIL = "mock.candidate@example.com";
export const MOCK_UPLOAD_HOST = "https://mock-storage.example.com";
export const MOCK_MEDIA_HOST = "https://mock-media.example.com";

/** Resolves after `ms`, as the service would after its round trip. */
export const mockDelay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function mockToken(): string {
  return MOCK_TOKEN_PREFIX + Date.now();
}

/** The sign-in's interview: a fixed three-question assessment for the given user. */
export function mockValidatedInterview(user: User): Interview {
  const ms = Date.now();
  return {
    uuid: `interview-${ms}`,
    test_uuid: `test-${ms}`,
    candidate_email: user.email,
    candidate_name: user.name,
    status: "pending",
    date_created: new Date(ms).toISOString(),
    test: {
      uuid: `test-${ms}`,
      title: "Senior Frontend Developer Assessment",
      description:
        "Complete these coding challenges to demonstrate your React, JavaScript, and algorithm skills.",
      questions: [
        {
          id: "q1",
          content:
            "Write a React component that implements a custom hook for debouncing user input. The hook should accept a value and delay, and return the debounced value.",
          is_html: false,
          order: 1,
          language: "javascript",
        },
        {
          id: "q2",
          content:
            "Implement a function that finds the longest common subsequence between two strings. Optimize for both time and space complexity.",
          is_html: false,
          order: 2,
          language: "javascript",
        },
        {
          id: "q3",
          content:
            "Create a Python function that implements a binary search tree with insert, search, and delete operations. Include proper error handling.",
          is_html: false,
          order: 3,
          language: "python",
        },
      ],
    },
  };
}

/** The interview `getInterview` answers in mock mode. */
export function mockInterview(uuid: string): Interview {
  return {
    uuid,
    test_uuid: "mock-test-uuid",
    candidate_email: MOCK_EMAIL,
    candidate_name: "Mock Candidate",
    status: "pending",
    date_created: new Date().toISOString(),
    test: {
      uuid: "mock-test-uuid",
      title: "Mock Interview Test",
      description: "Mock test description",
      questions: [{ id: "q1", content: "Mock question content", is_html: false, order: 1, language: "javascript" }],
    },
  };
}
