import { waitFor } from "@testing-library/react";
import { beforeEach, expect, it, vi } from "vitest";

vi.mock("./App", () => ({ default: () => <h1>shell</h1> }));

beforeEach(() => {
  vi.resetModules();
  document.body.innerHTML = "";
});

it("mounts the shell into the root element", async () => {
  document.body.innerHTML = '<div id="root"></div>';
  await import("./main");
  await waitFor(() => expect(document.getElementById("root")!.innerHTML).toBe("<h1>shell</h1>"));
});

it("renders nothing, and does not throw, when the page has no root element", async () => {
  const errors = vi.spyOn(console, "error").mockImplementation(() => {});
  document.body.innerHTML = '<div id="other"></div>';
  await expect(import("./main")).resolves.toBeDefined();
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(document.body.innerHTML).toBe('<div id="other"></div>');
  expect(errors).toHaveBeenCalledWith('[main] ❌ The page has no element with id "root": nothing is rendered');
});
