// Vitest's global set-up: starts the shared fake interview service (tests/e2e/fake_interview.py) once for the
// whole run and hands its address to the tests. Each test file takes a tenant of its own (src/test/fakeInterview.ts).
import { type ChildProcess, spawn } from "node:child_process";
import { fileURLToPath } from "node:url";
import type { GlobalSetupContext } from "vitest/node";

const script = fileURLToPath(new URL("../../tests/e2e/fake_interview.py", import.meta.url));
const STARTUP_MS = 15000;

function addressOf(child: ChildProcess): Promise<string> {
  return new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error(`the fake interview service did not start within ${STARTUP_MS} ms`)), STARTUP_MS);
    child.stdout!.setEncoding("utf8");
    child.stdout!.on("data", (chunk: string) => {
      seen += chunk;
      const match = /^FAKE_INTERVIEW_URL=(\S+)$/m.exec(seen);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.once("error", (error) => {
      clearTimeout(timer);
      reject(new Error(`could not start ${script}: ${error.message}`));
    });
    child.once("exit", (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`the fake interview service ended before it served (status ${code ?? signal}): ${seen}`));
    });
  });
}

export default async function setup({ provide }: GlobalSetupContext) {
  const python = process.env.TALVORO_PYTHON || "python3";
  // Its standard input stays open while this run lives: the service ends with the run, however it ends.
  const child = spawn(python, [script, "--serve"], { stdio: ["pipe", "pipe", "inherit"] });
  provide("fakeInterviewUrl", await addressOf(child));

  return async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise((resolve) => child.once("exit", resolve));
    child.stdin!.end();
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(timer);
  };
}
