import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeLspTransport } from "../../test/fakeLspTransport";
import { lspHoverSource, richHoverContent } from "./HoverExtension";

const URI = "file:///tmp/lsp-workspace-typescript/main.ts";
let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
});

describe("rich hover contents", () => {
  it.each([
    ["a lone text is plain", "**x**", { text: "**x**", markdown: false }],
    ["a lone markdown object", { kind: "markdown", value: "**x**" }, { text: "**x**", markdown: true }],
    ["a lone plaintext object", { kind: "plaintext", value: "**x**" }, { text: "**x**", markdown: false }],
    ["a list with one markdown entry", ["a", { kind: "markdown", value: "b" }], { text: "a\n\nb", markdown: true }],
    ["a list of a code block and a text", [{ language: "ts", value: "let x" }, "x"], { text: "let x\n\nx", markdown: false }],
  ])("%s", (_name, contents, expected) => {
    expect(richHoverContent(contents as never)).toEqual(expected);
  });
});

describe("rich hover", () => {
  const hoverAt = async (answer: unknown, pos: number, doc = "const user = 1;\nuser") => {
    const transport = new FakeLspTransport(URI).answer("textDocument/hover", answer);
    view = new EditorView({ state: EditorState.create({ doc }), parent: document.body });
    return { tooltip: await lspHoverSource(transport, URI)(view, pos), transport };
  };

  it("covers the result's range, above with an arrow, and renders Markdown with line breaks kept", async () => {
    const { tooltip, transport } = await hoverAt(
      {
        contents: { kind: "markdown", value: "```ts\nconst user: 1\n```\nline one\nline two<img src=x>" },
        range: { start: { line: 1, character: 0 }, end: { line: 1, character: 4 } },
      },
      18,
    );
    expect(transport.sent[0].params).toEqual({ textDocument: { uri: URI }, position: { line: 1, character: 2 } });
    expect(tooltip).toMatchObject({ pos: 16, end: 20, above: true, strictSide: true, arrow: true });
    const dom = tooltip!.create(view!).dom;
    expect(dom.className).toBe("cm-lsp-hover-tooltip");
    expect(dom.querySelector("pre code")!.textContent).toBe("const user: 1\n");
    expect(dom.querySelector("p br")).not.toBeNull();
    expect(dom.querySelector("img")).toBeNull();
  });

  it("shows plain contents as text at the hovered position", async () => {
    const { tooltip } = await hoverAt({ contents: "<b>not markup</b>" }, 3);
    expect(tooltip).toMatchObject({ pos: 3, end: undefined });
    const dom = tooltip!.create(view!).dom;
    expect(dom.textContent).toBe("<b>not markup</b>");
    expect(dom.querySelector("b")).toBeNull();
  });

  it.each([
    ["no result", null],
    ["no contents", {}],
    ["blank contents", { contents: { kind: "markdown", value: "  \n" } }],
  ])("shows nothing for %s", async (_name, answer) => {
    expect((await hoverAt(answer, 3)).tooltip).toBeNull();
  });

  it("asks nothing while not connected, and shows nothing when the request fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const transport = new FakeLspTransport(URI);
    transport.connected = false;
    view = new EditorView({ state: EditorState.create({ doc: "x" }), parent: document.body });
    expect(await lspHoverSource(transport, URI)(view, 0)).toBeNull();
    expect(transport.sent).toEqual([]);
    transport.connected = true;
    transport.answer("textDocument/hover", () => {
      throw new Error("Request timeout for textDocument/hover");
    });
    expect(await lspHoverSource(transport, URI)(view, 0)).toBeNull();
  });
});
