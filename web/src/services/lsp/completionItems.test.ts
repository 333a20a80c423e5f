import { CompletionContext, type Completion } from "@codemirror/autocomplete";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import {
  completionBoost,
  completionItemsOf,
  completionStart,
  completionTypeOf,
  convertSnippet,
  lspItemToCompletion,
} from "./completionItems";

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
});

// Applies an option the way the editor does when it is chosen, replacing the word before the cursor.
function choose(option: Completion, doc: string): EditorView {
  view = new EditorView({ state: EditorState.create({ doc, selection: { anchor: doc.length } }), parent: document.body });
  const from = completionStart(new CompletionContext(view.state, doc.length, true));
  if (typeof option.apply === "function") option.apply(view, option, from, doc.length);
  else view.dispatch({ changes: { from, to: doc.length, insert: option.apply ?? option.label } });
  return view;
}

describe("completion kinds", () => {
  it("maps every LSP kind to the editor's option type, anything else to text", () => {
    const types = Array.from({ length: 25 }, (_, i) => completionTypeOf(i + 1));
    expect(types).toEqual([
      "text", "method", "function", "constructor", "field", "variable", "class", "interface", "module",
      "property", "unit", "value", "enum", "keyword", "snippet", "color", "file", "reference", "folder",
      "enummember", "constant", "struct", "event", "operator", "typeparameter",
    ]);
    for (const other of [0, 26, -1, 2.5, "3", undefined, null]) expect(completionTypeOf(other)).toBe("text");
  });
});

describe("boost", () => {
  it.each([
    [{ sortText: "2abc" }, -2],
    [{ sortText: "abc" }, 0],
    [{ sortText: "0abc" }, 0],
    [{ sortText: "9" }, -9],
    [{ sortText: "12" }, -1],
    [{ preselect: true, sortText: "5" }, 99],
    [{}, 0],
  ])("%j gives %d", (item, boost) => {
    expect(Object.is(completionBoost(item), boost)).toBe(true);
  });
});

describe("snippets", () => {
  it.each([
    ["foo($1, $2)$0", "foo(#{1}, #{2})"],
    ["foo(${1:a}, ${2:b})", "foo(#{1}, #{2})"],
    ["for (${1:i} of $2) {\n\t$0\n}", "for (#{1} of #{2}) {\n\t\n}"],
    ["x$10", "x#{10}"],
    ["plain", "plain"],
  ])("%j becomes %j", (text, converted) => {
    expect(convertSnippet(text)).toBe(converted);
  });

  it("inserts a call with empty arguments and the cursor in the first", () => {
    const option = lspItemToCompletion({ label: "max", kind: 3, insertText: "max(${1:a}, $2)$0", insertTextFormat: 2 });
    const v = choose(option, "std::ma");
    expect(v.state.doc.toString()).toBe("std::max(, )");
    expect(v.state.selection.main.head).toBe("std::max(".length);
  });

  it("inserts other items' text unchanged, and the label when there is none", () => {
    expect(choose(lspItemToCompletion({ label: "console", kind: 6 }), "con").state.doc.toString()).toBe("console");
    view!.destroy();
    const literal = lspItemToCompletion({ label: "fmt", insertText: "fmt.Println($1)", insertTextFormat: 1 });
    expect(choose(literal, "x := fm").state.doc.toString()).toBe("x := fmt.Println($1)");
  });
});

describe("options", () => {
  it("carry label, type, detail and an information panel only when there is something to show", () => {
    const bare = lspItemToCompletion({ label: "len", kind: 3 });
    expect(bare).toEqual({ label: "len", type: "function", boost: 0 });

    const rich = lspItemToCompletion({
      label: "print",
      kind: 3,
      detail: "print(*values)",
      documentation: { kind: "markdown", value: "Prints **values**." },
      sortText: "1",
    });
    expect(rich).toMatchObject({ label: "print", detail: "print(*values)", boost: -1 });
    const panel = (rich.info as (c: Completion) => HTMLElement)(rich);
    expect(panel.className).toBe("cm-tooltip-completion-info");
    expect(panel.querySelector(".cm-completion-detail")!.textContent).toBe("print(*values)");
    expect(panel.querySelector(".cm-completion-documentation strong")!.textContent).toBe("values");
  });

  it.each([
    ["clangd's filter text, the label shown", { label: " abs(int i)", filterText: "abs" }, "abs", " abs(int i)"],
    ["a label's include mark dropped", { label: "•abort()" }, "abort()", "•abort()"],
    ["a filter text's dot dropped", { label: "name", filterText: ".name" }, "name", undefined],
    ["a label of marks alone kept", { label: "..." }, "...", undefined],
  ])("are matched by %s", (_name, item, label, displayLabel) => {
    const option = lspItemToCompletion(item);
    expect([option.label, option.displayLabel]).toEqual([label, displayLabel]);
  });

  it.each([
    ["text", "Uses `x`.", "code"],
    ["markdown markup", { kind: "markdown", value: "Uses `x`." }, "code"],
    ["plain markup", { kind: "plaintext", value: "Uses `x`." }, null],
    ["another kind", { kind: "html", value: "<b>x</b>" }, null],
  ])("documentation as %s", (_name, documentation, element) => {
    const option = lspItemToCompletion({ label: "a", documentation });
    const doc = (option.info as (c: Completion) => HTMLElement)(option).querySelector(".cm-completion-documentation")!;
    if (element) expect(doc.querySelector(element)!.textContent).toBe("x");
    else expect([doc.children.length, doc.textContent]).toEqual([0, (documentation as { value: string }).value]);
  });

  it("take the items from a list or a bare array, skipping entries that are not items", () => {
    const items = [{ label: "a" }, { kind: 3 }, null, "b", { label: "c" }];
    expect(completionItemsOf({ items, isIncomplete: false })).toEqual([{ label: "a" }, { label: "c" }]);
    expect(completionItemsOf(items)).toEqual([{ label: "a" }, { label: "c" }]);
    for (const none of [null, undefined, {}, { items: "x" }, 3]) expect(completionItemsOf(none)).toBeNull();
  });

  it.each([
    ["foo.ba", 4],
    ["x = $el_1", 4],
    ["call(", 5],
    ["", 0],
  ])("the word before the cursor in %j starts at %i", (doc, from) => {
    const state = EditorState.create({ doc });
    expect(completionStart(new CompletionContext(state, doc.length, false))).toBe(from);
  });
});
