// Documentation from language servers, rendered as Markdown into completion panels and hover tooltips.
// The server's text is outside input: the HTML that marked makes from it is sanitized before it is shown.
import DOMPurify, { type Config } from "dompurify";
import { Marked } from "marked";

const plainMarkdown = new Marked({ gfm: true });
// The rich hover keeps single line breaks, as servers wrap their documentation lines on purpose.
const richMarkdown = new Marked({ gfm: true, breaks: true });

export type MarkdownFlavour = "plain" | "rich";

// Besides scripts, event handlers and script links (DOMPurify's defaults), anything that would fetch a
// resource when shown: DOMPurify keeps <img src>, and the webview fetched it.
const SANITIZE_CONFIG: Config & { RETURN_DOM_FRAGMENT: true } = {
  USE_PROFILES: { html: true },
  FORBID_TAGS: [
    "img", "video", "audio", "iframe", "object", "embed", "link", "style", "form",
    "picture", "source", "track", "input", "button", "frame", "frameset",
  ],
  FORBID_ATTR: ["style", "src", "srcset", "background", "poster", "action", "formaction", "ping"],
  RETURN_DOM_FRAGMENT: true,
};

/** Sanitized DOM for the HTML that `text` renders to; throws when the Markdown cannot be rendered. */
export function markdownToFragment(text: string, flavour: MarkdownFlavour = "plain"): DocumentFragment {
  const html = (flavour === "rich" ? richMarkdown : plainMarkdown).parse(text, { async: false });
  const fragment = DOMPurify.sanitize(html, SANITIZE_CONFIG);
  if (!fragment) throw new Error("no HTML sanitizer in this environment");
  return fragment;
}

/** Fills `element` with the rendered Markdown, or with the raw text when rendering fails. */
export function renderMarkdownInto(element: HTMLElement, text: string, flavour: MarkdownFlavour = "plain"): void {
  try {
    element.replaceChildren(markdownToFragment(text, flavour));
  } catch {
    element.textContent = text;
  }
}
