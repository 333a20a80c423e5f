// Stand-ins for the shell's screens in its tests: they show where the router is and let a test act as a page.
import { useContext } from "react";
import { useLocation, useNavigate } from "react-router-dom";
import { UserContext, type ValidatedUser } from "../contexts/UserContext";

export const probe = { loginThrows: null as string | null };

export const CANDIDATE: ValidatedUser = { email: "ada@example.org", name: "Ada Lovelace", inviteCode: "2b1f0e5c-8d7a-4c3b-9e6f-1a2b3c4d5e6f" };

function Where({ screen }: { screen: string }) {
  const location = useLocation();
  return <p data-testid="where">{`${screen} ${location.pathname} ${JSON.stringify(location.state ?? null)}`}</p>;
}

export function LoginProbe() {
  if (probe.loginThrows) throw new Error(probe.loginThrows);
  const user = useContext(UserContext);
  const navigate = useNavigate();
  if (!user) throw new Error("no user context");
  return (
    <>
      <Where screen="login" />
      <button onClick={() => navigate("/interview")}>to interview</button>
      <button onClick={() => navigate("/playground")}>to playground</button>
      <button onClick={() => user.setValidatedUser(CANDIDATE)}>sign in</button>
      <button onClick={() => user.setValidatedUser(null)}>sign out</button>
    </>
  );
}

export function InterviewProbe() {
  return <Where screen="interview" />;
}

export function PlaygroundProbe() {
  return <Where screen="playground" />;
}
