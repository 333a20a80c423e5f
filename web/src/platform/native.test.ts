import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { Channel, invoke, isInApp, listen, pluginInvoke } from "./native";

const UNAVAILABLE = "kestrel bridge is not available";

// Settles every pending promise callback (the fake answers asynchronously, as the real bridge does).
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("outside the application (no bridge)", () => {
  it("is not in the app", () => {
    expect(isInApp()).toBe(false);
  });

  it.each([
    ["invoke", () => invoke("get_capture_status")],
    ["listen", () => listen("lsp-transport-ready", () => {})],
    ["pluginInvoke", () => pluginInvoke("updater", "check")],
  ])("%s rejects with the plain text", async (_name, call) => {
    const error = await call().then(
      () => "resolved",
      (e: unknown) => e,
    );
    expect(error).toBe(UNAVAILABLE);
  });

  it("cannot make a channel", () => {
    expect(() => new Channel()).toThrow(UNAVAILABLE);
  });
});

describe("inside the application", () => {
  it("is in the app once the bridge is there, and out again when it goes", () => {
    installFakeBridge();
    expect(isInApp()).toBe(true);
    // The check is made on every call, not once at load.
    delete (window as unknown as Record<symbol, unknown>)[Symbol.for("kestrel.bridge")];
    expect(isInApp()).toBe(false);
  });

  it("passes the command and its arguments as the native side receives them, and resolves with the answer", async () => {
    const bridge = installFakeBridge();
    bridge.answer("store_jwt_token", (args: { token: string }) => args.token.length === 3);

    await expect(invoke("store_jwt_token", { token: "abc", email: "a@b.c", extra: undefined })).resolves.toBe(true);
    await expect(invoke("store_jwt_token", { token: "abcd" })).resolves.toBe(false);

    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["store_jwt_token", { token: "abc", email: "a@b.c" }],
      ["store_jwt_token", { token: "abcd" }],
    ]);
  });

  it("sends no arguments as an empty object and bytes as bytes", async () => {
    const bridge = installFakeBridge().answer("a", null).answer("b", null);
    await invoke("a");
    await invoke("b", new Uint8Array([1, 2, 255]).subarray(1));
    expect(bridge.calls.map((c) => c.args)).toEqual([{}, new Uint8Array([2, 255])]);
  });

  it("keeps the call log in the order the page called, with one-time answers before the standing one", async () => {
    const bridge = installFakeBridge()
      .answerOnce("retrieve_jwt_token", { token: "first" })
      .refuseOnce("retrieve_jwt_token", "keyring locked")
      .answer("retrieve_jwt_token", null)
      .answer("delete_jwt_token", true);

    const results = await Promise.allSettled([
      invoke("retrieve_jwt_token"),
      invoke("delete_jwt_token"),
      invoke("retrieve_jwt_token"),
      invoke("retrieve_jwt_token"),
      invoke("retrieve_jwt_token"),
    ]);

    expect(bridge.commands()).toEqual([
      "retrieve_jwt_token",
      "delete_jwt_token",
      "retrieve_jwt_token",
      "retrieve_jwt_token",
      "retrieve_jwt_token",
    ]);
    expect(results).toEqual([
      { status: "fulfilled", value: { token: "first" } },
      { status: "fulfilled", value: true },
      { status: "rejected", reason: "keyring locked" },
      { status: "fulfilled", value: null },
      { status: "fulfilled", value: null },
    ]);
  });

  it.each([
    ["a scripted refusal", (text: string) => () => Promise.reject(text)],
    ["a handler throwing an Error", (text: string) => () => { throw new Error(text); }],
    ["a handler rejecting with an Error", (text: string) => () => Promise.reject(new Error(text))],
  ])("hands on %s as the plain string, never an Error", async (_name, makeAnswer) => {
    const text = "Command plugin:process|exit not allowed by ACL";
    installFakeBridge().answer("plugin:process|exit", makeAnswer(text));

    const error = await pluginInvoke("process", "exit").then(
      () => "resolved",
      (e: unknown) => e,
    );

    expect(error).toBe(text);
    expect(error).not.toBeInstanceOf(Error);
    // What a service reading `error.message` sees, and why it reports its own fallback text.
    expect((error as { message?: string }).message).toBeUndefined();
  });

  it("refuses a command nobody scripted, so a test notices an unexpected call", async () => {
    installFakeBridge();
    await expect(invoke("start_native_capture")).rejects.toBe("fake bridge: no answer scripted for start_native_capture");
  });
});

describe("pluginInvoke", () => {
  it.each([
    ["updater", "check", "plugin:updater|check"],
    ["process", "restart", "plugin:process|restart"],
    ["opener", "open_url", "plugin:opener|open_url"],
    ["event", "listen", "plugin:event|listen"],
  ])("names %s %s as %s", async (key, cmd, full) => {
    const bridge = installFakeBridge().answer(full, "ok");
    await expect(pluginInvoke(key, cmd, { url: "https://example.org/" })).resolves.toBe("ok");
    expect(bridge.calls).toEqual([expect.objectContaining({ cmd: full, args: { url: "https://example.org/" } })]);
  });
});

describe("listen", () => {
  it("delivers the event record to its own event's handlers only, until unlistened", async () => {
    const bridge = installFakeBridge();
    const ready = vi.fn();
    const other = vi.fn();

    const unlisten = await listen<{ url: string }>("lsp-transport-ready", ready);
    await listen("app-cleanup-requested", other);
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["plugin:event|listen", { event: "lsp-transport-ready", handler: 1 }],
      ["plugin:event|listen", { event: "app-cleanup-requested", handler: 2 }],
    ]);

    expect(bridge.emit("lsp-transport-ready", { url: "ws://127.0.0.1:4100/lsp" })).toBe(1);
    expect(ready).toHaveBeenCalledTimes(1);
    expect(ready).toHaveBeenCalledWith({ event: "lsp-transport-ready", id: 1, payload: { url: "ws://127.0.0.1:4100/lsp" } });
    expect(other).not.toHaveBeenCalled();

    unlisten();
    unlisten(); // a second call removes nothing and tells the native side nothing
    await settle();
    expect(bridge.emit("lsp-transport-ready", { url: "x" })).toBe(0);
    expect(ready).toHaveBeenCalledTimes(1);
    expect(bridge.callsOf("plugin:event|unlisten").map((c) => c.args)).toEqual([
      { event: "lsp-transport-ready", eventId: 1 },
    ]);
    expect(bridge.listenerCount("app-cleanup-requested")).toBe(1);
  });

  it("gives every listener of an event the event, and goes on past one that throws", async () => {
    const bridge = installFakeBridge();
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const second = vi.fn();
    await listen("protocol-url", () => {
      throw new Error("boom");
    });
    await listen("protocol-url", second);

    expect(bridge.emit("protocol-url", "talvoro://interview/1")).toBe(2);
    expect(second).toHaveBeenCalledWith(expect.objectContaining({ payload: "talvoro://interview/1" }));
    expect(errors).toHaveBeenCalledTimes(1);
  });

  it("rejects with the plain text and keeps no handler when the native side refuses", async () => {
    const bridge = installFakeBridge().refuse("plugin:event|listen", "Command plugin:event|listen not allowed by ACL");
    const handler = vi.fn();

    await expect(listen("protocol-url", handler)).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    expect(bridge.listenerCount("protocol-url")).toBe(0);
    expect(bridge.emit("protocol-url", "x")).toBe(0);
    expect(handler).not.toHaveBeenCalled();
  });
});

describe("Channel", () => {
  it("travels as its reference and receives the native side's messages in order, also those sent before a handler", async () => {
    const bridge = installFakeBridge().answer("plugin:updater|download", null);
    const channel = new Channel<{ event: string; data?: { chunkLength: number } }>();
    await pluginInvoke("updater", "download", { rid: 7, onEvent: channel });

    const sent = (bridge.calls[0].args as { onEvent: string }).onEvent;
    expect(sent).toBe(channel.toJSON());
    expect(bridge.send(sent, { event: "Started" })).toBe(true);
    expect(bridge.send(channel.id, { event: "Progress", data: { chunkLength: 10 } })).toBe(true);

    const received: string[] = [];
    channel.onmessage = (m) => received.push(m.event);
    expect(received).toEqual(["Started", "Progress"]);

    bridge.send(channel, { event: "Finished" });
    expect(received).toEqual(["Started", "Progress", "Finished"]);

    channel.close();
    expect(bridge.send(channel, { event: "late" })).toBe(false);
    expect(received).toHaveLength(3);
    expect(bridge.openChannels()).toBe(0);
  });

  it("takes its handler in the constructor, and channels are told apart", () => {
    const bridge = installFakeBridge();
    const a = vi.fn();
    const b = vi.fn();
    const first = new Channel(a);
    const second = new Channel(b);
    expect(first.id).not.toBe(second.id);

    bridge.send(second, 2);
    expect(a).not.toHaveBeenCalled();
    expect(b).toHaveBeenCalledWith(2);
  });
});
