// The two self-update dialogs: plain DOM overlays above everything, outside React, so they show whatever
// screen is up. Every text from the update (version, notes) goes in as text, never as markup.

export const UPDATE_AVAILABLE_ID = "update-available-alert";
export const UPDATE_DOWNLOADED_ID = "update-downloaded-alert";
export const NOTES_LIMIT = 300;

type Style = Partial<CSSStyleDeclaration>;

// Styles through the CSS object model: the page's policy refuses style attributes written as text.
function element<K extends keyof HTMLElementTagNameMap>(tag: K, style: Style, text?: string): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  Object.assign(el.style, style);
  if (text !== undefined) el.textContent = text;
  return el;
}

/** The release notes as shown: the first 300 characters, and "..." when there are more. */
export function shortNotes(notes: string): string {
  const chars = Array.from(notes);
  return chars.length > NOTES_LIMIT ? chars.slice(0, NOTES_LIMIT).join("") + "..." : notes;
}

function overlay(id: string): { root: HTMLDivElement; card: HTMLDivElement } {
  // One dialog of a kind at a time: a new one replaces the one still shown.
  document.getElementById(id)?.remove();
  const root = element("div", {
    position: "fixed",
    top: "0",
    right: "0",
    bottom: "0",
    left: "0",
    background: "rgba(0, 0, 0, 0.9)",
    zIndex: "10000",
    display: "flex",
    alignItems: "center",
    justifyContent: "center",
  });
  root.id = id;
  root.setAttribute("role", "dialog");
  root.setAttribute("aria-modal", "true");
  const card = element("div", {
    background: "#ffffff",
    borderRadius: "12px",
    padding: "32px",
    maxWidth: "500px",
    width: "calc(100% - 48px)",
    boxSizing: "border-box",
    textAlign: "center",
    fontFamily: "system-ui, -apple-system, 'Segoe UI', Roboto, sans-serif",
    color: "#333",
  });
  root.appendChild(card);
  return { root, card };
}

function heading(root: HTMLElement, card: HTMLElement, sign: string, text: string, colour: string) {
  card.appendChild(element("div", { fontSize: "48px", color: colour, marginBottom: "16px" }, sign));
  const h = element("h2", { fontSize: "24px", color: colour, margin: "0 0 16px" }, text);
  h.id = `${root.id}-title`;
  root.setAttribute("aria-labelledby", h.id);
  card.appendChild(h);
}

function button(id: string, text: string, background: string, onClick: () => void): HTMLButtonElement {
  const b = element(
    "button",
    {
      background,
      color: "#ffffff",
      border: "none",
      borderRadius: "6px",
      padding: "12px 24px",
      margin: "0 8px",
      fontSize: "16px",
      cursor: "pointer",
    },
    text,
  );
  b.id = id;
  b.type = "button";
  b.addEventListener("click", onClick);
  return b;
}

/** "Update Available", with "Download Now" and "Skip"; each button removes the dialog first. */
export function showUpdateAvailableDialog(version: string, notes: string | undefined, onDownload: () => void): void {
  const { root, card } = overlay(UPDATE_AVAILABLE_ID);
  heading(root, card, "🔄", "Update Available", "#1976d2");
  card.appendChild(
    element(
      "p",
      { fontSize: "16px", lineHeight: "1.5", margin: "0 0 16px" },
      `A new update is available (v${version}). Do you want to download it now?`,
    ),
  );
  if (notes) {
    const box = element("div", {
      background: "#f5f5f5",
      borderRadius: "8px",
      padding: "16px",
      margin: "0 0 24px",
      textAlign: "left",
      fontSize: "14px",
      maxHeight: "200px",
      overflowY: "auto",
    });
    box.appendChild(element("strong", { display: "block", marginBottom: "8px" }, "What's New:"));
    box.appendChild(element("div", { whiteSpace: "pre-wrap", wordBreak: "break-word" }, shortNotes(notes)));
    card.appendChild(box);
  }
  const row = element("div", { marginTop: "8px" });
  row.appendChild(
    button("download-update-btn", "Download Now", "#1976d2", () => {
      root.remove();
      onDownload();
    }),
  );
  row.appendChild(button("skip-update-btn", "Skip", "#666666", () => root.remove()));
  card.appendChild(row);
  document.body.appendChild(root);
}

/** "Update Downloaded", whose only button removes it and restarts. */
export function showUpdateDownloadedDialog(onRestart: () => void): void {
  const { root, card } = overlay(UPDATE_DOWNLOADED_ID);
  heading(root, card, "✅", "Update Downloaded", "#4caf50");
  card.appendChild(
    element(
      "p",
      { fontSize: "16px", lineHeight: "1.5", margin: "0 0 24px" },
      "Update downloaded. The application will restart to apply the update.",
    ),
  );
  card.appendChild(
    button("restart-now-btn", "Restart Now", "#4caf50", () => {
      root.remove();
      onRestart();
    }),
  );
  document.body.appendChild(root);
}
