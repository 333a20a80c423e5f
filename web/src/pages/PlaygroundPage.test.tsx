import "../test/jsdomLayout";
import { EditorView } from "@codemirror/view";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { SAMPLE_CODE } from "../components/playground/SampleCode";
import { simpleLanguageServerManager } from "../services/lsp/SimpleLanguageServerManager";
import { webSocketLspTransportManager } from "../services/lsp/WebSocketLspTransport";
import { FakeLspTransport } from "../test/fakeLspTransport";
import PlaygroundPage from "./PlaygroundPage";

// Whole editors re-rendered many times: slow when the suite shares a loaded machine.
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(webSocketLspTransportManager, "getTransport").mockImplementation(async () => new FakeLspTransport() as never);
  vi.spyOn(simpleLanguageServerManager, "startServer").mockResolvedValue(true);
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

async function openPlayground() {
  render(
    <MemoryRouter initialEntries={["/playground"]}>
      <Routes>
        <Route path="/" element={<p>sign-in page</p>} />
        <Route path="/playground" element={<PlaygroundPage />} />
      </Routes>
    </MemoryRouter>,
  );
  await act(async () => {});
}

const editorView = () => EditorView.findFromDOM(document.querySelector(".cm-editor") as HTMLElement)!;
const editorText = () => editorView().state.doc.toString();
const placeholderText = () => document.querySelector(".cm-placeholder")?.textContent;

async function chooseLanguage(label: string) {
  fireEvent.mouseDown(screen.getByRole("combobox", { name: "Language" }));
  fireEvent.click(within(await screen.findByRole("listbox")).getByText(label));
  await act(async () => {});
}

// An edit as the candidate makes it.
function replaceText(text: string) {
  act(() => {
    const view = editorView();
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, userEvent: "input" });
  });
}

// For a moment after an edit the editor holds back new text from the host, so that typing is not
// overwritten; the new text arrives after that.
const expectText = (text: string) => vi.waitFor(() => expect(editorText()).toBe(text), { timeout: 5000 });

describe("language and code", () => {
  it("starts afresh with JavaScript and its sample, whatever the interview used last", async () => {
    localStorage.setItem("monaco-language", "python");
    const getItem = vi.spyOn(Storage.prototype, "getItem");
    await openPlayground();
    expect(getItem).not.toHaveBeenCalledWith("monaco-language");
    getItem.mockRestore();
    expect(screen.getByRole("combobox", { name: "Language" }).textContent).toBe("JavaScript");
    expect(editorText()).toBe(SAMPLE_CODE.javascript);
    expect(simpleLanguageServerManager.startServer).toHaveBeenCalledWith("javascript");
    expect(localStorage.getItem("monaco-language")).toBe("javascript");
    expect(screen.getByTestId("language-status")).toBeTruthy();
  });

  it("lists the thirteen languages by label and starts the chosen language's server", async () => {
    await openPlayground();
    fireEvent.mouseDown(screen.getByRole("combobox", { name: "Language" }));
    const options = within(await screen.findByRole("listbox")).getAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual([
      "JavaScript", "TypeScript", "Python", "Java", "Go", "Rust", "C++", "C#", "Ruby", "PHP", "Swift", "SQL", "Plain Text",
    ]);
    fireEvent.click(options[6]);
    await act(async () => {});
    expect(editorText()).toBe(SAMPLE_CODE.cpp);
    expect(simpleLanguageServerManager.startServer).toHaveBeenLastCalledWith("cpp");
  });

  it("go to rust and back to go shows the go sample, not the earlier edits", async () => {
    await openPlayground();
    await chooseLanguage("Go");
    replaceText("package main // edited");
    await chooseLanguage("Rust");
    await expectText(SAMPLE_CODE.rust);
    await chooseLanguage("Go");
    await expectText(SAMPLE_CODE.go);
  });

  it("reset brings back the current language's sample; the placeholder names the language while empty", async () => {
    await openPlayground();
    await chooseLanguage("Plain Text");
    replaceText("");
    expect(placeholderText()).toBe("// Start coding in Plain Text...");
    fireEvent.click(screen.getByRole("button", { name: "Reset code to sample" }));
    await expectText(SAMPLE_CODE.txt);
  });

  it("Exit goes to the sign-in page", async () => {
    await openPlayground();
    fireEvent.click(screen.getByRole("button", { name: "Exit" }));
    expect(screen.getByText("sign-in page")).toBeTruthy();
  });
});

describe("practice problems", () => {
  it("the panel lists 50 problems; choosing one shows it in the header, the placeholder and the details", async () => {
    await openPlayground();
    expect(screen.queryByTestId("problem-panel")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Practice Problems" }));
    expect(screen.getByText("Practice Problems (50)")).toBeTruthy();
    expect(screen.getByText("Select a problem to view details")).toBeTruthy();

    fireEvent.mouseDown(screen.getByRole("combobox", { name: "Practice problem" }));
    const options = within(await screen.findByRole("listbox")).getAllByRole("option");
    expect(options).toHaveLength(51);
    expect(options[0].textContent).toBe("Select a problem...");
    expect(options[0].getAttribute("aria-disabled")).toBe("true");
    const wordSearch = options.filter((o) => o.textContent?.startsWith("Word Search"));
    expect(wordSearch.map((o) => o.textContent)).toEqual(["Word SearchMEDIUM"]);
    fireEvent.click(wordSearch[0]);
    await act(async () => {});

    expect(screen.getByTestId("selected-problem").textContent).toBe("Word Search");
    const panel = screen.getByTestId("problem-panel");
    expect(within(panel).getByRole("heading", { name: "Word Search" })).toBeTruthy();
    for (const topic of ["Array", "Backtracking", "Matrix"]) expect(within(panel).getByText(topic)).toBeTruthy();
    expect(within(panel).queryByText("String")).toBeNull(); // the second entry's extra topic
    const examples = within(panel).getAllByTestId("problem-example");
    expect(examples[0].textContent).toMatch(/^Example 1:Input: board = .*\nOutput: true$/s);
    expect(examples[2].textContent).toContain("Explanation: ");
    expect(within(panel).getByRole("heading", { name: "Constraints" })).toBeTruthy();

    const before = editorText();
    expect(before).toBe(SAMPLE_CODE.javascript); // selecting a problem keeps the code
    replaceText("");
    expect(placeholderText()).toBe("// Solving: Word Search");
  });

  it("collapsing narrows the panel to a strip; hiding and showing keeps the collapse and the selection", async () => {
    await openPlayground();
    const toggle = screen.getByRole("button", { name: "Practice Problems" });
    fireEvent.click(toggle);
    fireEvent.mouseDown(screen.getByRole("combobox", { name: "Practice problem" }));
    fireEvent.click(within(await screen.findByRole("listbox")).getByText("Two Sum"));
    await act(async () => {});

    fireEvent.click(screen.getByRole("button", { name: "Collapse panel" }));
    expect(screen.queryByText(/^Practice Problems \(/)).toBeNull();
    fireEvent.click(toggle);
    expect(screen.queryByTestId("problem-panel")).toBeNull();
    fireEvent.click(toggle);
    const strip = screen.getByRole("button", { name: "Show practice problems" });
    fireEvent.click(strip);
    expect(within(screen.getByTestId("problem-panel")).getByRole("heading", { name: "Two Sum" })).toBeTruthy();
  });
});
