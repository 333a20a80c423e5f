// The form against the shared fake interview service, through the real API client and token service.
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import { beforeEach, expect, it, vi } from "vitest";
import type { ValidatedUser } from "../../contexts/UserContext";
import { fakeInterview, loadServices } from "../../test/fakeInterview";

const UUID = "3f2b8c1e-5d4a-4e6b-9c7d-8e9f0a1b2c3d";
// Each test loads the form and its services afresh.
const LOADING_MS = 30000;

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

async function signIn(base: string) {
  const { tokens } = await loadServices(base);
  const [{ default: LoginForm }, { UserContext }] = await Promise.all([import("."), import("../../contexts/UserContext")]);
  const setValidatedUser = vi.fn<(user: ValidatedUser | null) => void>();
  render(
    <UserContext.Provider value={{ validatedUser: null, setValidatedUser }}>
      <MemoryRouter>
        <Routes>
          <Route path="/" element={<LoginForm mounted />} />
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>
    </UserContext.Provider>,
  );
  const type = (name: RegExp, value: string) => fireEvent.change(screen.getByRole("textbox", { name }), { target: { value } });
  type(/Email Address/, "ada@example.org");
  type(/Full Name/, "Ada Lovelace");
  type(/Interview Access Code/, UUID);
  fireEvent.click(screen.getByRole("checkbox"));
  fireEvent.click(screen.getByRole("button", { name: "Begin proctored interview session" }));
  return { setValidatedUser, tokens };
}

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

it("signs in: authenticates, starts the interview, stores the record and opens the interview route", async () => {
  const fake = await fakeInterview();
  const { setValidatedUser, tokens } = await signIn(fake.base);
  await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/interview"));
  const user = setValidatedUser.mock.calls[0][0]!;
  expect(user).toMatchObject({ email: "ada@example.org", name: "Ada Lovelace", inviteCode: UUID });
  expect((user.interview as { uuid: string }).uuid).toBe(UUID);
  expect(tokens.getTokenInfo()?.interviewUuid).toBe(UUID);
  const endpoints = (await fake.log()).map((r) => r.endpoint).filter((e) => e !== "preflight");
  expect(endpoints).toEqual(["authenticate", "start_put"]);
}, LOADING_MS);

it("shows the service's refusal of the access code and stores no token", async () => {
  const fake = await fakeInterview();
  await fake.script("authenticate", { status: 404 });
  const { setValidatedUser, tokens } = await signIn(fake.base);
  await waitFor(() =>
    expect(screen.getByRole("alert").textContent).toBe("Interview not found. Please check your access code."),
  );
  expect(setValidatedUser).not.toHaveBeenCalled();
  expect(tokens.getTokenInfo()).toBeNull();
  expect((await fake.log()).map((r) => r.endpoint)).toEqual(["authenticate"]);
}, LOADING_MS);
