import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router-dom";
import { beforeEach, expect, it, vi } from "vitest";
import AuthLayout from ".";
import { DOCS_URL } from "../../../constants/buildSettings";
import { UserContext } from "../../../contexts/UserContext";
import Login from "../../../pages/Login";
import { installFakeBridge } from "../../../test/fakeBridge";

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
});

it("shows the sign-in screen: the brand, the title, the subtitle and the form", () => {
  installFakeBridge().answer("get_auto_interview_code", null);
  render(
    <UserContext.Provider value={{ validatedUser: null, setValidatedUser: () => {} }}>
      <MemoryRouter>
        <Login />
      </MemoryRouter>
    </UserContext.Provider>,
  );
  expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Talvoro Proctoring Suite");
  expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Best of luck on your interview");
  expect(screen.getByText("Please enter your details to begin the proctored session")).toBeTruthy();
  expect(screen.getByRole("form", { name: "Sign in" })).toBeTruthy();
});

it("opens the documentation's https address from the help link; refusals and a missing bridge are only logged", async () => {
  const layout = (
    <AuthLayout showLogo={false}>
      <p>content</p>
    </AuthLayout>
  );
  const { rerender } = render(layout);
  expect(screen.queryByRole("heading", { level: 1 })).toBeNull();
  const link = () => screen.getByRole("button", { name: "Documentation & Help" });

  // A plain browser: no bridge to ask.
  fireEvent.click(link());
  await settle();
  expect(errors).toHaveBeenCalledWith("Failed to open docs:", "kestrel bridge is not available");

  const bridge = installFakeBridge().answerOnce("plugin:opener|open_url", null);
  bridge.refuseOnce("plugin:opener|open_url", "Not allowed to open url");
  rerender(layout);
  fireEvent.click(link());
  fireEvent.click(link());
  await settle();
  expect(DOCS_URL).toMatch(/^https:\/\//);
  expect(bridge.callsOf("plugin:opener|open_url").map((c) => c.args)).toEqual([{ url: DOCS_URL }, { url: DOCS_URL }]);
  expect(errors).toHaveBeenCalledWith("Failed to open docs:", "Not allowed to open url");
});
