// What Vitest's global set-up hands to the tests (inject("...")).
import "vitest";

declare module "vitest" {
  export interface ProvidedContext {
    /** The shared fake interview service, "http://127.0.0.1:PORT" (tests/e2e/fake_interview.py). */
    fakeInterviewUrl: string;
  }
}
