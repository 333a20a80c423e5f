// jsdom does no layout, and its Range has no rectangles, which CodeMirror's view measures text with once an
// animation frame runs (fake timers run them). Empty rectangles are enough for tests that look at content.
// Import it from tests that drive an EditorView through timers.
const emptyRects = (): DOMRectList => Object.assign([], { item: () => null }) as unknown as DOMRectList;

if (typeof Range !== "undefined") {
  if (!Range.prototype.getClientRects) Range.prototype.getClientRects = emptyRects;
  if (!Range.prototype.getBoundingClientRect) Range.prototype.getBoundingClientRect = () => new DOMRect(0, 0, 0, 0);
}
