import "../../test/jsdomLayout";
import { completionStatus, currentCompletions, selectedCompletionIndex, startCompletion } from "@codemirror/autocomplete";
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import type { EditorView } from "@codemirror/view";
import { act, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeLspTransport } from "../../test/fakeLspTransport";
import { simpleLanguageServerManager } from "../../services/lsp/SimpleLanguageServerManager";
import { webSocketLspTransportManager } from "../../services/lsp/WebSocketLspTransport";
import UniversalCodeEditor, { type UniversalCodeEditorProps } from "./UniversalCodeEditor";

// Whole editors re-rendered many times: slow when the suite shares a loaded machine.
vi.setConfig({ testTimeout: 30_000 });

const lsp = vi.hoisted(() => ({ failBuild: false }));
vi.mock("../../services/lsp/GenericLspExtension", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../services/lsp/GenericLspExtension")>();
  return {
    ...real,
    createGenericLspExtension: (language: string) => {
      if (lsp.failBuild) throw new Error("cannot build");
      return real.createGenericLspExtension(language);
    },
  };
});

let transports: Record<string, FakeLspTransport>;
let startServer: ReturnType<typeof vi.fn>;
let view: EditorView | null;

beforeEach(() => {
  lsp.failBuild = false;
  localStorage.clear();
  view = null;
  transports = {};
  vi.spyOn(webSocketLspTransportManager, "getTransport").mockImplementation(async (language: string) => {
    transports[language] ??= new FakeLspTransport(`file:///tmp/lsp-workspace-${language}/main.x`);
    return transports[language] as never;
  });
  startServer = vi.fn(async () => true);
  vi.spyOn(simpleLanguageServerManager, "startServer").mockImplementation(startServer);
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
});

// A host that owns the text, as the pages do.
function Host(props: Partial<UniversalCodeEditorProps> & { initial?: string }) {
  const { initial = "", ...rest } = props;
  const [value, setValue] = useState(initial);
  return <UniversalCodeEditor value={value} onChange={setValue} onMount={(v) => (view = v)} {...rest} />;
}

const didOpens = () => Object.values(transports).flatMap((t) => t.sentOf("textDocument/didOpen"));
const settle = () => act(async () => {});

function typeText(text: string) {
  for (const ch of text) {
    act(() => {
      const v = view!;
      const at = v.state.selection.main.head;
      v.dispatch({ changes: { from: at, insert: ch }, selection: { anchor: at + 1 }, userEvent: "input.type" });
    });
  }
}

describe("extension list", () => {
  it("is rebuilt only when language, height, readOnly, theme or enableLsp change (one didOpen each)", async () => {
    const { rerender } = render(<Host language="python" />);
    await settle();
    expect(didOpens()).toHaveLength(1);

    typeText("print(1)");
    await settle();
    expect(view!.state.doc.toString()).toBe("print(1)");
    expect(transports.python.sentOf("textDocument/didChange")).toHaveLength(8);
    expect(didOpens()).toHaveLength(1);

    // Properties outside the five leave the language features alone.
    rerender(<Host language="python" placeholder="// other" />);
    await settle();
    expect(didOpens()).toHaveLength(1);

    const steps: Array<[Partial<UniversalCodeEditorProps>, number]> = [
      [{ height: "300px" }, 2],
      [{ height: "300px", theme: "light" }, 3],
      [{ height: "300px", theme: "light", readOnly: true }, 3], // read-only: no language features
      [{ height: "300px", theme: "light" }, 4],
      [{ height: "300px", theme: "light", enableLsp: false }, 4],
      [{ height: "300px", theme: "light" }, 5],
      [{ height: "300px", theme: "light", language: "go" }, 6],
    ];
    for (const [props, opens] of steps) {
      rerender(<Host language="python" {...props} />);
      await settle();
      expect(didOpens()).toHaveLength(opens);
    }
    expect(transports.go.sentOf("textDocument/didOpen")[0].params.textDocument).toMatchObject({ languageId: "go", version: 1 });
  });

  it.each([
    ["python", "python"],
    ["csharp", "csharp"],
    ["ruby", "ruby"],
    ["swift", "swift"],
    ["TypeScript", "typescript"],
    ["kotlin", "javascript"],
  ])("%s gets a syntax mode (%s)", async (language) => {
    render(<Host language={language} initial={"x = 1"} enableLsp={false} />);
    await settle();
    expect(syntaxTree(view!.state).length).toBeGreaterThan(0);
  });

  it('"txt" has no syntax mode and no language features, but is stored and started like any language', async () => {
    render(<Host language="txt" initial="plain words" />);
    await settle();
    expect(syntaxTree(view!.state).length).toBe(0);
    expect(webSocketLspTransportManager.getTransport).not.toHaveBeenCalled();
    expect(localStorage.getItem("monaco-language")).toBe("txt");
    expect(startServer).toHaveBeenCalledWith("txt");
  });
});

describe("language effects", () => {
  it("stores the language on every set and starts its server on language or enableLsp changes", async () => {
    const { rerender } = render(<Host language="rust" />);
    await settle();
    expect(localStorage.getItem("monaco-language")).toBe("rust");
    expect(startServer.mock.calls).toEqual([["rust"]]);

    rerender(<Host language="rust" theme="light" />);
    rerender(<Host language="rust" enableLsp={false} />);
    rerender(<Host language="go" enableLsp={false} />);
    await settle();
    expect(localStorage.getItem("monaco-language")).toBe("go");
    expect(startServer.mock.calls).toEqual([["rust"]]);

    rerender(<Host language="go" />);
    await settle();
    expect(startServer.mock.calls).toEqual([["rust"], ["go"]]);
  });

  it("a server start that throws is logged with the language", async () => {
    startServer.mockRejectedValueOnce(new Error("down"));
    render(<Host language="java" />);
    await settle();
    expect(console.error).toHaveBeenCalledWith("[UniversalCodeEditor] Failed to start java server:", expect.any(Error));
  });

  it("hands the view to onMount, and again to a new onMount", async () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = render(<UniversalCodeEditor value="" onMount={first} />);
    await settle();
    rerender(<UniversalCodeEditor value="" onMount={second} />);
    await settle();
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledWith(first.mock.calls[0][0]);
  });

  it("shows the placeholder while empty and the status display on request", async () => {
    render(<Host language="txt" placeholder="// Start coding in Plain Text..." showLanguageStatus />);
    await settle();
    expect(screen.getByText("// Start coding in Plain Text...")).toBeTruthy();
    expect(screen.getByTestId("language-status").textContent).toBe("No LSP server");
  });
});

describe("completion", () => {
  async function openPlainList(language: string) {
    render(<Host language={language} initial={"const value = 1;\nval"} />);
    await settle();
    act(() => {
      view!.dispatch({ selection: { anchor: view!.state.doc.length } });
      // The document's names come from its syntax tree, which a loaded machine may not have finished parsing.
      ensureSyntaxTree(view!.state, view!.state.doc.length, 5000);
      view!.focus();
      startCompletion(view!);
    });
    // The sources answer one by one: the list is active with the keywords before the document's words join it.
    await vi.waitFor(() => {
      expect(completionStatus(view!.state)).toBe("active");
      expect(currentCompletions(view!.state).map((c) => c.label)).toContain("value");
    });
  }

  function blur() {
    act(() => {
      view!.contentDOM.dispatchEvent(new FocusEvent("blur"));
      view!.dispatch({}); // the focus change reaches the completion state with the next update
    });
  }

  it.each(["txt-like unknown language", "failing language features"])(
    "the plain completion selects the first option and stays open on blur (%s)",
    async (which) => {
      if (which === "failing language features") lsp.failBuild = true;
      await openPlainList(which === "failing language features" ? "python" : "kotlin");
      expect(selectedCompletionIndex(view!.state)).toBe(0);
      blur();
      await settle();
      expect(completionStatus(view!.state)).toBe("active");
      if (lsp.failBuild) {
        expect(console.error).toHaveBeenCalledWith(
          "[UniversalCodeEditor] Language features for python failed; using plain completion:",
          expect.any(Error),
        );
      }
    },
  );

  it("one letter after std:: lists clangd's items, whose labels start with a blank or an include mark", async () => {
    render(<Host language="cpp" initial={"std::a"} />);
    await settle();
    transports.cpp.answer("textDocument/completion", {
      isIncomplete: true,
      items: [
        { label: " abs(int i)", filterText: "abs", insertText: "abs", kind: 3 },
        { label: "•abort()", filterText: "abort", insertText: "abort", kind: 3 },
        { label: " vector<typename Tp>", filterText: "vector", insertText: "vector", kind: 7 },
      ],
    });
    act(() => {
      view!.dispatch({ selection: { anchor: 6 } });
      view!.focus();
      startCompletion(view!);
    });
    await vi.waitFor(() => expect(currentCompletions(view!.state).map((c) => c.displayLabel).sort()).toEqual([" abs(int i)", "•abort()"]));
    const shown = [...document.querySelectorAll(".cm-tooltip-autocomplete .cm-completionLabel")].map((e) => e.textContent);
    expect(shown.sort()).toEqual([" abs(int i)", "•abort()"]);
  });

  it("the language features' completion lists the server's items, none selected, and closes on blur", async () => {
    render(<Host language="python" initial="pri" />);
    await settle();
    transports.python.answer("textDocument/completion", { isIncomplete: false, items: [{ label: "print", kind: 3 }] });
    act(() => {
      view!.dispatch({ selection: { anchor: 3 } });
      view!.focus();
      startCompletion(view!);
    });
    await vi.waitFor(() => expect(currentCompletions(view!.state).map((c) => c.label)).toEqual(["print"]));
    expect(selectedCompletionIndex(view!.state)).toBeNull();
    blur();
    await vi.waitFor(() => expect(completionStatus(view!.state)).toBeNull());
  });
});
