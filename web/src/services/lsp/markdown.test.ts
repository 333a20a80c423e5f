import { describe, expect, it } from "vitest";
import { markdownToFragment, renderMarkdownInto } from "./markdown";

function rendered(text: string, flavour: "plain" | "rich" = "plain"): HTMLElement {
  const element = document.createElement("div");
  renderMarkdownInto(element, text, flavour);
  return element;
}

describe("documentation Markdown", () => {
  it("renders Markdown, and keeps single line breaks only in the rich flavour", () => {
    const text = "# Title\n\nSome *emphasis* and `code`\nnext line\n\n```cpp\nint x;\n```";
    const plain = rendered(text);
    expect(plain.querySelector("h1")!.id).toBe("");
    expect(plain.querySelector("em")!.textContent).toBe("emphasis");
    expect(plain.querySelector("pre code")!.textContent).toBe("int x;\n");
    expect(plain.querySelector("br")).toBeNull();
    expect(rendered(text, "rich").querySelector("p br")).not.toBeNull();
  });

  // Each of these would run code or fetch something if it got through.
  it.each([
    ["a script", "<script>window.hacked = 1</script>text", "script"],
    ["an event attribute", '<b onclick="window.hacked = 1">text</b>', "[onclick]"],
    ["an image with onerror", '<img src="x" onerror="window.hacked = 1">text', "img"],
    ["a plain image", "![logo](http://127.0.0.1:9/logo.png) text", "img"],
    ["an iframe", '<iframe src="http://127.0.0.1:9/"></iframe>text', "iframe"],
    ["a video poster", '<video poster="http://127.0.0.1:9/p.png"></video>text', "video"],
    ["a stylesheet", '<link rel="stylesheet" href="http://127.0.0.1:9/s.css">text', "link"],
    ["a style element", "<style>body { background: url(http://127.0.0.1:9/b.png) }</style>text", "style"],
    ["a style attribute", '<span style="background: url(http://127.0.0.1:9/b.png)">text</span>', "[style]"],
    ["a table background", '<table background="http://127.0.0.1:9/b.png"><tr><td>text</td></tr></table>', "[background]"],
    ["an SVG image", '<svg><image href="http://127.0.0.1:9/i.svg"></image></svg>text', "svg, image"],
    ["a form", '<form action="http://127.0.0.1:9/"><input type="image" src="x"></form>text', "form, input"],
    ["a javascript link", '<a href="javascript:alert(1)">text</a>', "[href]"],
    ["a link's ping", '<a href="https://example.com/" ping="http://127.0.0.1:9/">text</a>', "[ping]"],
  ])("removes %s", (_name, text, selector) => {
    const element = rendered(text);
    expect(element.querySelector(selector)).toBeNull();
    expect(element.querySelectorAll("*[onerror], *[onload], *[onclick]")).toHaveLength(0);
    expect(element.textContent).toContain("text");
    expect((window as unknown as { hacked?: number }).hacked).toBeUndefined();
  });

  it("keeps ordinary links", () => {
    expect(rendered("[docs](https://example.com/docs)").querySelector("a")!.getAttribute("href")).toBe(
      "https://example.com/docs",
    );
  });

  it("shows the raw text when rendering fails", () => {
    // marked refuses anything that is not a string.
    expect(() => markdownToFragment(42 as unknown as string)).toThrow();
    const element = document.createElement("div");
    renderMarkdownInto(element, 42 as unknown as string);
    expect(element.textContent).toBe("42");
  });
});
