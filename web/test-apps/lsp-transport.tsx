// The page's own language-server transports (the manager the editor uses), for the end-to-end tests against the
// real proxy and language servers. Its hooks (window.talvoro.test.lsp) answer plain records, not transports:
//   getTransport(language)             the manager's getTransport; answers { connected, workspaceUri, documentUri }
//   closeTransport(language)           the manager's closeTransport; answers whether the manager still has one
//   didOpen(language, text)            opens the transport's document (version 1) with this text
//   completion(language, line, char)   a completion request at that place; answers the items' labels
import { registerTestHooks } from "../src/platform/testHooks";
import { webSocketLspTransportManager as manager } from "../src/services/lsp/WebSocketLspTransport";
import type { LspCompletionItem, LspCompletionList } from "../src/services/lsp/types";

function connected(language: string) {
  const transport = manager.getTransportSync(language);
  if (!transport || !transport.isConnected()) throw new Error(`no connected transport for ${language}`);
  return transport;
}

async function getTransport(language: string) {
  const transport = await manager.getTransport(language);
  return {
    connected: transport.isConnected(),
    workspaceUri: transport.getWorkspaceUri(),
    documentUri: transport.getDocumentUri(),
  };
}

async function closeTransport(language: string): Promise<boolean> {
  await manager.closeTransport(language);
  return manager.hasTransport(language);
}

async function didOpen(language: string, text: string): Promise<void> {
  const transport = connected(language);
  await transport.notify("textDocument/didOpen", {
    textDocument: { uri: transport.getDocumentUri(), languageId: language, version: 1, text },
  });
}

async function completion(language: string, line: number, character: number): Promise<string[]> {
  const transport = connected(language);
  const result = JSON.parse(await transport.requestCompletion(transport.getDocumentUri(), line, character)) as
    | LspCompletionList
    | LspCompletionItem[];
  const items = Array.isArray(result) ? result : result.items ?? [];
  return items.map((item) => item.label);
}

if (!registerTestHooks("lsp", { getTransport, closeTransport, didOpen, completion })) {
  console.error("[lsp-transport] ❌ Test hooks are off: run the testing executable with --automation");
}
