// Stands in for the web interface until it is built: subscribes to the language-server transport announcement
// and keeps what arrives in window.__lspTransportReady (and on the page) for tests to read.
import { isAvailable, listen } from "./__kestrel/api.js";

window.__lspTransportReady = null;
const shown = document.getElementById("lsp-transport");

if (isAvailable()) {
    listen("lsp-transport-ready", (event) => {
        window.__lspTransportReady = event.payload;
        shown.textContent = event.payload && event.payload.url ? event.payload.url : JSON.stringify(event.payload);
    }).catch((error) => {
        console.error("[Placeholder] ❌ could not listen to lsp-transport-ready:", error);
        shown.textContent = "unavailable";
    });
} else {
    shown.textContent = "outside the application";
}
