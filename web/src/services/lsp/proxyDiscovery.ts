// Where the language-server proxy listens. Discovery runs at most once per page and its outcome, a failure
// too, is kept: later connection attempts ask the proxy's status once each instead (see the transport).
import { invoke, isInApp, listen } from "../../platform/native";

const TAG = "[WebSocketLspTransport] ";
const STATUS_POLLS = 15;
const STATUS_POLL_INTERVAL_MS = 500;

export interface ProxyStatus {
  success?: boolean;
  data?: { running?: boolean; port?: number; url?: string } | null;
}

export function textOf(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

let globalProxyUrl: string | null = null;
let proxyReadyPromise: Promise<string> | null = null;

async function pollForProxyUrl(): Promise<string> {
  for (let attempt = 1; attempt <= STATUS_POLLS; attempt++) {
    try {
      const status = await invoke<ProxyStatus>("get_lsp_websocket_status");
      const url = status?.data?.url;
      if (status?.success === true && status.data?.running === true && typeof url === "string" && url !== "") {
        console.log(TAG + `✅ Proxy found at ${url} (attempt ${attempt})`);
        return url;
      }
    } catch (e) {
      console.warn(TAG + `⚠️ Proxy status call failed (attempt ${attempt}): ${textOf(e)}`);
    }
    if (attempt < STATUS_POLLS) await sleep(STATUS_POLL_INTERVAL_MS);
  }
  throw new Error("WebSocket LSP proxy not available after polling");
}

async function discoverProxy(): Promise<string> {
  if (globalProxyUrl) return globalProxyUrl;
  if (!isInApp()) throw new Error("Not running inside the application: no language-server proxy");
  // The event only fills in the address; the answer is always the polling's.
  listen<{ port?: number; url?: string }>("lsp-transport-ready", (event) => {
    const url = event.payload?.url;
    if (typeof url === "string" && url !== "") globalProxyUrl = url;
  }).catch(() => {});
  const url = await pollForProxyUrl();
  globalProxyUrl = url;
  return url;
}

/** The proxy's address; discovery runs once and its outcome, a failure too, is kept for the page's life. */
export function getProxyReadyPromise(): Promise<string> {
  if (!proxyReadyPromise) {
    proxyReadyPromise = discoverProxy();
    // Every connection attempt awaits it; this only keeps a failure nobody awaits yet from being reported.
    proxyReadyPromise.catch(() => {});
  }
  return proxyReadyPromise;
}
