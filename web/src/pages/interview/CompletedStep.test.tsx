import { render, screen } from "@testing-library/react";
import { expect, it } from "vitest";
import CompletedStep from "./CompletedStep";

it("thanks the candidate and names the build's support address", () => {
  render(<CompletedStep />);
  expect(screen.getByRole("heading").textContent).toBe("Interview Complete!");
  const text = document.body.textContent ?? "";
  for (const line of [
    "Thank you for completing the interview. Your responses have been submitted successfully.",
    "You may now close this application. The hiring team will review your submission and contact you soon.",
    "If you encountered any technical difficulties or have feedback on the platform, please reach out to support@talvoro.test",
  ]) {
    expect(text).toContain(line);
  }
  expect(screen.getByText("support@talvoro.test").tagName).toBe("STRONG");
});
