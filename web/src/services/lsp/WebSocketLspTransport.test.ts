import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, uninstallFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { FakeWebSocket } from "../../test/fakeWebSocket";

type Module = typeof import("./WebSocketLspTransport");

const PROXY_URL = "ws://127.0.0.1:4000/lsp";
const RUNNING = {
  success: true,
  message: "WebSocket proxy status retrieved",
  error: null,
  data: { running: true, port: 4000, url: PROXY_URL },
};
const NOT_RUNNING = { success: true, message: "WebSocket proxy status retrieved", error: null, data: { running: false } };
const NOW = 1_735_600_000_000;

let mod: Module;
let bridge: FakeBridge;
let warn: ReturnType<typeof vi.spyOn>;

// Lets the fake bridge's answers and the transport's promise chains run without moving the clock.
const flush = () => vi.advanceTimersByTimeAsync(0);

const failureOf = (p: Promise<unknown>) =>
  p.then(
    () => "resolved",
    (e: unknown) => (e instanceof Error ? e.message : e),
  );

// A proxy that accepts every socket and answers start_server and initialize by itself, as the real one does.
function serveLikeTheProxy(options: { workspaceUri?: string | null; initializeError?: string } = {}) {
  FakeWebSocket.onCreate = (ws) => {
    void Promise.resolve().then(() => ws.open());
    ws.onSend = (m) => {
      if (m.method === "start_server") {
        const workspaceUri = options.workspaceUri === undefined ? null : options.workspaceUri;
        queueReply(ws, { id: m.id, jsonrpc: "2.0", result: { language: m.language, status: "started", workspaceUri } });
      } else if (m.method === "initialize") {
        queueReply(
          ws,
          options.initializeError
            ? { jsonrpc: "2.0", id: m.id, error: { code: -32600, message: options.initializeError } }
            : { jsonrpc: "2.0", id: m.id, result: { capabilities: {} } },
        );
      }
    };
  };
}

function queueReply(ws: FakeWebSocket, message: object) {
  void Promise.resolve().then(() => {
    if (ws.readyState === FakeWebSocket.OPEN) ws.receive(message);
  });
}

async function connectedTransport(language = "python", options: { workspaceUri?: string | null } = {}) {
  serveLikeTheProxy(options);
  bridge.answer("get_lsp_websocket_status", RUNNING);
  const transport = await mod.webSocketLspTransportManager.getTransport(language);
  return { transport, ws: FakeWebSocket.last() };
}

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  vi.resetModules();
  FakeWebSocket.reset();
  vi.stubGlobal("WebSocket", FakeWebSocket);
  bridge = installFakeBridge();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  mod = await import("./WebSocketLspTransport");
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("proxy discovery", () => {
  it("polls every 500 ms until the proxy runs, and the event does not cut the polling short", async () => {
    bridge.answerOnce("get_lsp_websocket_status", NOT_RUNNING);
    bridge.answerOnce("get_lsp_websocket_status", () => {
      bridge.emit("lsp-transport-ready", { port: 5000, url: "ws://127.0.0.1:5000/lsp" });
      return Promise.reject("not yet");
    });
    bridge.answer("get_lsp_websocket_status", RUNNING);
    serveLikeTheProxy();

    const started = Date.now();
    const transport = mod.webSocketLspTransportManager.getTransport("python");
    await flush();
    expect(bridge.commands()).toContain("plugin:event|listen");
    await vi.advanceTimersByTimeAsync(1000);
    await transport;

    expect(bridge.callsOf("get_lsp_websocket_status")).toHaveLength(3);
    expect(Date.now() - started).toBe(1000);
    expect(FakeWebSocket.instances.map((ws) => ws.url)).toEqual([PROXY_URL]);
  });

  it("gives up after 15 polls with no pause after the last; later connects make one status call each", async () => {
    bridge.answer("get_lsp_websocket_status", NOT_RUNNING);
    const first = failureOf(mod.webSocketLspTransportManager.getTransport("python"));
    await vi.advanceTimersByTimeAsync(7000);
    // 15 polls, then the one direct call that follows every failed discovery.
    expect(await first).toBe("WebSocket proxy not available");
    expect(bridge.callsOf("get_lsp_websocket_status")).toHaveLength(16);

    await expect(mod.getProxyReadyPromise()).rejects.toThrow("WebSocket LSP proxy not available after polling");

    bridge.answer("get_lsp_websocket_status", RUNNING);
    serveLikeTheProxy();
    await mod.webSocketLspTransportManager.getTransport("go");
    expect(bridge.callsOf("get_lsp_websocket_status")).toHaveLength(17);
    expect(mod.webSocketLspTransportManager.getActiveLanguages()).toEqual(["go"]);
    // The failed python transport stayed; asking again connects it with one more call.
    await mod.webSocketLspTransportManager.getTransport("python");
    expect(bridge.callsOf("get_lsp_websocket_status")).toHaveLength(18);
  });

  it("outside the application the direct call's own refusal reaches the caller unchanged", async () => {
    bridge.answer("get_lsp_websocket_status", RUNNING);
    uninstallFakeBridge();
    expect(await failureOf(mod.webSocketLspTransportManager.getTransport("python"))).toBe(
      "kestrel bridge is not available",
    );
    expect(FakeWebSocket.instances).toHaveLength(0);
  });
});

describe("connecting and the start sequence", () => {
  it("two callers at once share one socket and one start_server", async () => {
    serveLikeTheProxy({ workspaceUri: "file:///tmp/lsp-workspace-python" });
    bridge.answer("get_lsp_websocket_status", RUNNING);
    const [a, b] = await Promise.all([
      mod.webSocketLspTransportManager.getTransport("python"),
      mod.webSocketLspTransportManager.getTransport("python"),
    ]);
    expect(a).toBe(b);
    expect(FakeWebSocket.instances).toHaveLength(1);
    const frames = FakeWebSocket.last().frames();
    expect(frames.map((f) => f.method)).toEqual(["start_server", "initialize"]);
    expect(frames[0]).toEqual({
      jsonrpc: "2.0",
      id: `start_python_${NOW}`,
      method: "start_server",
      params: { language: "python" },
      language: "python",
    });
    expect(frames[1]).toMatchObject({
      id: 1,
      language: "python",
      params: {
        processId: null,
        rootUri: "file:///tmp/lsp-workspace-python",
        workspaceFolders: [{ uri: "file:///tmp/lsp-workspace-python", name: "python" }],
        capabilities: {
          textDocument: { completion: { completionItemKind: { valueSet: Array.from({ length: 25 }, (_, i) => i + 1) } } },
          workspace: { workspaceFolders: false },
        },
      },
    });
    // The proxy completes the handshake: the page never says "initialized".
    expect(frames.some((f) => f.method === "initialized")).toBe(false);
    expect(a.isConnected()).toBe(true);
  });

  it("the start reply is matched by its text id; another id leaves the start to time out at 5 s", async () => {
    bridge.answer("get_lsp_websocket_status", RUNNING);
    const attempt = failureOf(mod.webSocketLspTransportManager.getTransport("python"));
    await flush();
    const ws = FakeWebSocket.last();
    ws.open();
    const startId = ws.frames()[0].id;
    expect(startId).toBe(`start_python_${NOW}`);
    // What a proxy that re-typed or dropped the id would send back.
    for (const id of [NOW, null, "start_python"]) ws.receive({ id, jsonrpc: "2.0", result: { status: "started" } });
    await vi.advanceTimersByTimeAsync(4999);
    expect(ws.frames()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await attempt).toBe("Start server timeout for python");
    expect(warn).toHaveBeenCalledWith(expect.stringContaining("Received response for unknown request: null"));
    expect(ws.closeCalls).toEqual([{ code: 1000, reason: "Client closing" }]);
    expect(mod.webSocketLspTransportManager.getStatus()).toEqual({ python: false });
  });

  it("an initialize answered with an error fails the start with its message and closes that socket", async () => {
    serveLikeTheProxy({ initializeError: "server already initialized" });
    bridge.answer("get_lsp_websocket_status", RUNNING);
    expect(await failureOf(mod.webSocketLspTransportManager.getTransport("cpp"))).toBe("server already initialized");
    const ws = FakeWebSocket.last();
    expect(ws.closeCalls).toEqual([{ code: 1000, reason: "Client closing" }]);
    expect(mod.webSocketLspTransportManager.getTransportSync("cpp")?.isConnected()).toBe(false);

    // The next use starts over on a new socket; the clean close scheduled no reconnection.
    serveLikeTheProxy();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(FakeWebSocket.instances).toHaveLength(1);
    const transport = await mod.webSocketLspTransportManager.getTransport("cpp");
    expect(FakeWebSocket.last().frames().map((f) => [f.method, f.id])).toEqual([
      ["start_server", `start_cpp_${Date.now()}`],
      ["initialize", 2],
    ]);
    expect(transport.isConnected()).toBe(true);
  });

  it("the 10 s time-out closes its socket, and a late open does not make the transport connected", async () => {
    bridge.answer("get_lsp_websocket_status", RUNNING);
    const attempt = failureOf(mod.webSocketLspTransportManager.getTransport("go"));
    await flush();
    const ws = FakeWebSocket.last();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await attempt).toBe("WebSocket connection timeout (10s)");
    expect(ws.closeCalls).toEqual([{ code: 1000, reason: "Client closing" }]);
    ws.readyState = FakeWebSocket.CONNECTING; // a server that completes the handshake anyway
    ws.open();
    await flush();
    expect(ws.sent).toEqual([]);
    expect(mod.webSocketLspTransportManager.getStatus()).toEqual({ go: false });
  });

  it("a socket that closes before opening fails the attempt with the reason", async () => {
    bridge.answer("get_lsp_websocket_status", RUNNING);
    const cases: Array<[string, () => void, string]> = [
      ["with a reason", () => FakeWebSocket.last().serverClose(1008, "Forbidden"), "Forbidden"],
      ["without one", () => FakeWebSocket.last().serverClose(1000, ""), "Unknown reason"],
    ];
    for (const [, close, reason] of cases) {
      const attempt = failureOf(mod.webSocketLspTransportManager.getTransport("go"));
      await flush();
      close();
      expect(await attempt).toBe(`WebSocket connection closed before opening: ${reason}`);
    }
  });
});

describe("document URIs", () => {
  it.each([
    ["python", null, "untitled:python-file.py"],
    ["cpp", null, "untitled:cpp-file.cpp"],
    ["csharp", null, "untitled:csharp-file.cs"],
    ["kotlin", null, "untitled:kotlin-file.kotlin"],
    ["cpp", "file:///tmp/t1/lsp-workspace-cpp", "file:///tmp/t1/lsp-workspace-cpp/main.cpp"],
    ["rust", "file:///tmp/lsp-workspace-rust", "file:///tmp/lsp-workspace-rust/src/main.rs"],
    ["kotlin", "file:///tmp/lsp-workspace-kotlin", "file:///tmp/lsp-workspace-kotlin/main.kotlin"],
  ])("%s with workspace %s is %s", async (language, workspaceUri, uri) => {
    serveLikeTheProxy({ workspaceUri });
    bridge.answer("get_lsp_websocket_status", RUNNING);
    const transport = await mod.webSocketLspTransportManager.getTransport(language);
    expect(transport.getDocumentUri()).toBe(uri);
    expect(transport.getWorkspaceUri()).toBe(workspaceUri);
    // The identifier goes to the proxy as the editor gave it.
    expect(FakeWebSocket.last().frames()[0].params).toEqual({ language });
  });

  it("a start reply without a workspace keeps the previous one", async () => {
    const { transport, ws } = await connectedTransport("go", { workspaceUri: "file:///tmp/lsp-workspace-go" });
    serveLikeTheProxy({ workspaceUri: null });
    ws.drop();
    await vi.advanceTimersByTimeAsync(1000);
    expect(transport.isConnected()).toBe(true);
    expect(transport.getDocumentUri()).toBe("file:///tmp/lsp-workspace-go/main.go");
  });
});

describe("messages", () => {
  it("requests carry the language and numeric ids; responses settle them; unknown ids are dropped", async () => {
    const { transport, ws } = await connectedTransport("python");
    const hover = transport.request("textDocument/hover", { position: { line: 0, character: 1 } });
    const failing = failureOf(transport.request("textDocument/definition", {}));
    const bare = failureOf(transport.request("textDocument/references", {}));
    await flush();
    const sent = ws.frames().slice(2);
    expect(sent.map((f) => [f.id, f.method, f.language])).toEqual([
      [2, "textDocument/hover", "python"],
      [3, "textDocument/definition", "python"],
      [4, "textDocument/references", "python"],
    ]);
    ws.receive({ jsonrpc: "2.0", id: 2, result: { contents: "x" } });
    ws.receive({ jsonrpc: "2.0", id: 3, error: { code: -32601, message: "Unhandled method" } });
    ws.receive({ jsonrpc: "2.0", id: 4, error: {} });
    ws.receive({ jsonrpc: "2.0", id: 99, result: null });
    ws.receive("not json {");
    expect(await hover).toEqual({ contents: "x" });
    expect(await failing).toBe("Unhandled method");
    expect(await bare).toBe("LSP error");
    expect(warn).toHaveBeenCalledWith(expect.stringContaining("Received response for unknown request: 99"));
    expect(transport.isConnected()).toBe(true);
  });

  it("an unanswered request fails after 30 s", async () => {
    const { transport } = await connectedTransport("python");
    const pending = failureOf(transport.request("textDocument/hover", {}));
    await vi.advanceTimersByTimeAsync(29_999);
    await vi.advanceTimersByTimeAsync(1);
    expect(await pending).toBe("Request timeout for textDocument/hover");
  });

  it("completion text and document versions", async () => {
    const { transport, ws } = await connectedTransport("python");
    const results: Array<[unknown, string]> = [
      [null, '{"items":[],"isIncomplete":false}'],
      [[{ label: "print" }], '[{"label":"print"}]'],
      [{ items: [{ label: "len" }], isIncomplete: true }, '{"items":[{"label":"len"}],"isIncomplete":true}'],
    ];
    for (const [result, text] of results) {
      const completion = transport.requestCompletion("file:///w/main.py", 3, 7);
      await flush();
      const frame = ws.frames().at(-1);
      expect(frame.params).toEqual({ textDocument: { uri: "file:///w/main.py" }, position: { line: 3, character: 7 } });
      ws.receive({ jsonrpc: "2.0", id: frame.id, result });
      expect(await completion).toBe(text);
    }
    await transport.updateDocument("file:///w/main.py", "a");
    await transport.updateDocument("file:///w/main.py", "ab");
    expect(ws.frames().slice(-2)).toEqual([1, 2].map((version, i) => ({
      jsonrpc: "2.0",
      method: "textDocument/didChange",
      params: { textDocument: { uri: "file:///w/main.py", version }, contentChanges: [{ text: i ? "ab" : "a" }] },
      language: "python",
    })));
  });

  it("notifications reach every subscriber in order, past a throwing one, until it unsubscribes", async () => {
    const { transport, ws } = await connectedTransport("python");
    const seen: string[] = [];
    transport.onNotification((method) => seen.push("a:" + method));
    transport.onNotification(() => {
      throw new Error("subscriber bug");
    });
    const unsubscribe = transport.onNotification((_method, params) => seen.push("c:" + JSON.stringify(params)));
    ws.receive({ jsonrpc: "2.0", method: "textDocument/publishDiagnostics", params: { uri: "u", diagnostics: [] } });
    unsubscribe();
    unsubscribe();
    ws.receive({ jsonrpc: "2.0", method: "window/logMessage", params: {} });
    // The proxy's own error replies carry no method: logged, not handed to subscribers.
    ws.receive({ error: { code: -32603, message: "Internal error: Unsupported language: x" }, jsonrpc: "2.0" });
    expect(seen).toEqual(['a:textDocument/publishDiagnostics', 'c:{"uri":"u","diagnostics":[]}', "a:window/logMessage"]);
  });

  it.each([
    ["workspace/configuration", { items: [{ section: "python" }, { section: "python.analysis" }] }, { result: [null, null] }],
    ["client/registerCapability", { registrations: [] }, { result: null }],
    ["window/workDoneProgress/create", { token: "t1" }, { result: null }],
    ["workspace/applyEdit", {}, { error: { code: -32601, message: "Method not found: workspace/applyEdit" } }],
  ])("a server request %s is answered", async (method, params, answer) => {
    const { ws } = await connectedTransport("python");
    ws.receive({ jsonrpc: "2.0", id: 7, method, params });
    expect(ws.frames().at(-1)).toEqual({ jsonrpc: "2.0", id: 7, ...answer, language: "python" });
  });
});

describe("a dead language server", () => {
  it("a Broken pipe error restarts the server on the same socket; the failed request ends at 30 s", async () => {
    const { transport, ws } = await connectedTransport("python");
    const sentAt = Date.now();
    const hover = failureOf(transport.request("textDocument/hover", {}));
    await flush();
    ws.receive({
      error: { code: -32603, message: "Internal error: Failed to write to python stdin: Broken pipe (os error 32)" },
      jsonrpc: "2.0",
    });
    await flush();
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(ws.frames().slice(3).map((f) => [f.method, f.id])).toEqual([
      ["start_server", `start_python_${NOW}`],
      ["initialize", 3],
    ]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(await hover).toBe("Request timeout for textDocument/hover");
    expect(Date.now() - sentAt).toBe(30_000);
  });

  it("a Broken pipe reply that names a pending request fails it once the restart succeeded", async () => {
    const { transport, ws } = await connectedTransport("python");
    const hover = failureOf(transport.request("textDocument/hover", {}));
    await flush();
    ws.receive({ jsonrpc: "2.0", id: 2, error: { message: "Broken pipe" } });
    expect(await hover).toBe("Language server crashed - restarting");
  });
});

describe("reconnection", () => {
  it("an unclean close reconnects after 1, 2, 4, 8 and 10 s, one socket at a time, at most five times", async () => {
    const { transport, ws } = await connectedTransport("python");
    const pending = failureOf(transport.request("textDocument/hover", {}));
    await flush();
    // From now on no socket comes up: each one fails before opening.
    FakeWebSocket.onCreate = (next) => {
      expect(FakeWebSocket.live()).toEqual([next]);
      void Promise.resolve().then(() => next.drop());
    };
    const lostAt = Date.now();
    ws.drop(1006);
    expect(await pending).toBe("WebSocket disconnected");

    const madeAt: number[] = [];
    const created = FakeWebSocket.onCreate;
    FakeWebSocket.onCreate = (next) => {
      madeAt.push(Date.now() - lostAt);
      created(next);
    };
    await vi.advanceTimersByTimeAsync(120_000);
    expect(madeAt).toEqual([1000, 3000, 7000, 15000, 25000]);
    expect(transport.isConnected()).toBe(false);
  });

  it("the reconnected socket runs the whole start sequence, with request ids going on", async () => {
    const { transport, ws } = await connectedTransport("python");
    void transport.request("textDocument/hover", {}).catch(() => {});
    await flush();
    ws.drop(1006);
    await vi.advanceTimersByTimeAsync(1000);
    const again = FakeWebSocket.last();
    expect(again).not.toBe(ws);
    expect(again.frames().map((f) => [f.method, f.id])).toEqual([
      ["start_server", `start_python_${NOW + 1000}`],
      ["initialize", 3],
    ]);
    expect(transport.isConnected()).toBe(true);
  });

  it("an unclean close during a reconnection, or a caller connecting meanwhile, never makes two sockets", async () => {
    const { transport, ws } = await connectedTransport("python");
    ws.drop(1006);
    // The reconnection's socket opens, then is lost while its start sequence runs.
    FakeWebSocket.onCreate = (next) => {
      void Promise.resolve().then(() => {
        next.open();
        next.drop(1006);
      });
    };
    await vi.advanceTimersByTimeAsync(1000);
    expect(FakeWebSocket.instances).toHaveLength(2);
    // One scheduling for that loss, not one from the close and one from the failed attempt.
    FakeWebSocket.onCreate = null;
    await vi.advanceTimersByTimeAsync(1000);
    expect(FakeWebSocket.instances).toHaveLength(2);
    // A caller connects before the 2 s delay is over; when it ends the timer joins that attempt.
    const caller = mod.webSocketLspTransportManager.getTransport("python");
    await flush();
    expect(FakeWebSocket.instances).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1000);
    expect(FakeWebSocket.instances).toHaveLength(3);
    const third = FakeWebSocket.last();
    third.open();
    third.receive({ id: third.frames()[0].id, jsonrpc: "2.0", result: { status: "started" } });
    await flush();
    third.receive({ id: third.frames()[1].id, jsonrpc: "2.0", result: { capabilities: {} } });
    expect(await caller).toBe(transport);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(FakeWebSocket.instances).toHaveLength(3);
  });

  it("close() fails pending requests, closes the socket cleanly and schedules nothing", async () => {
    const { transport, ws } = await connectedTransport("python");
    const pending = failureOf(transport.request("textDocument/hover", {}));
    await flush();
    const seen: string[] = [];
    transport.onNotification((m) => seen.push(m));
    await mod.webSocketLspTransportManager.closeTransport("python");
    expect(await pending).toBe("Transport closed");
    expect(ws.closeCalls).toEqual([{ code: 1000, reason: "Client closing" }]);
    expect(mod.webSocketLspTransportManager.hasTransport("python")).toBe(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(seen).toEqual([]);
  });

  it("close() also cancels a reconnection that is already waiting", async () => {
    const { transport, ws } = await connectedTransport("python");
    ws.drop(1006);
    await flush();
    await transport.close();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(FakeWebSocket.instances).toHaveLength(1);
  });

  it("a new transport after closeTransport starts its ids and versions at 1", async () => {
    const { transport } = await connectedTransport("python");
    void transport.request("textDocument/hover", {}).catch(() => {});
    await transport.updateDocument("u", "x");
    await mod.webSocketLspTransportManager.closeTransport("python");
    const fresh = await mod.webSocketLspTransportManager.getTransport("python");
    expect(fresh).not.toBe(transport);
    await fresh.updateDocument("u", "y");
    const frames = FakeWebSocket.last().frames();
    expect(frames.map((f) => f.id ?? f.params.textDocument.version)).toEqual([`start_python_${NOW}`, 1, 1]);
  });
});

describe("the manager", () => {
  it("keeps one transport per language and reports them in insertion order", async () => {
    serveLikeTheProxy();
    bridge.answer("get_lsp_websocket_status", RUNNING);
    const manager = mod.webSocketLspTransportManager;
    await manager.getTransport("go");
    await manager.getTransport("python");
    await manager.getTransport("go");
    expect(FakeWebSocket.instances).toHaveLength(2);
    FakeWebSocket.instances[0].drop(1006);
    expect(manager.getStatus()).toEqual({ go: false, python: true });
    expect(manager.getActiveLanguages()).toEqual(["python"]);
    await manager.closeAll();
    expect(manager.hasTransport("python")).toBe(false);
    expect(manager.getTransportSync("go")).toBeUndefined();
    expect(FakeWebSocket.live()).toEqual([]);
  });
});
