// The fake must show the native side and the page what the real bridge (kestrel/js/bridge.js) shows them:
// the same script runs against both, the real one in a window of its own with a scripted message handler.
import { JSDOM } from "jsdom";
import { describe, expect, it } from "vitest";
import bridgeSource from "../../../kestrel/js/bridge.js?raw";
import { FakeBridge } from "./fakeBridge";

const KEY = Symbol.for("kestrel.bridge");
const TOKEN = "t0ken";

interface Seen {
  cmd: string;
  args: unknown;
}

interface Side {
  bridge: any;
  seen: Seen[];
  bytes(values: number[]): ArrayBuffer;
  refuseNext(text: string): void;
  dispatch(event: string, payload: unknown): void;
  channelMessage(id: number, message: unknown): void;
}

// The index of the quote that closes the JSON string literal at the start of `s`.
function jsonStringEnd(s: string): number {
  for (let i = 1; i < s.length; i++) {
    if (s[i] === "\\") i++;
    else if (s[i] === '"') return i;
  }
  throw new Error("unterminated command name: " + s);
}

// The real bridge, with a native side that records each message and answers null or a refusal.
function realSide(): Side {
  const seen: Seen[] = [];
  const refusals: string[] = [];
  const dom = new JSDOM("<!doctype html>", { runScripts: "outside-only" });
  const win = dom.window as any;
  win.webkit = {
    messageHandlers: {
      kestrel: {
        postMessage(message: string) {
          expect(message.startsWith(TOKEN)).toBe(true);
          const kind = message[TOKEN.length];
          const rest = message.slice(TOKEN.length + 1);
          const end = jsonStringEnd(rest);
          const cmd = JSON.parse(rest.slice(0, end + 1));
          const payload = rest.slice(end + 1);
          seen.push({ cmd, args: kind === "j" ? JSON.parse(payload) : Uint8Array.from(atob(payload), (c) => c.charCodeAt(0)) });
          const refusal = refusals.shift();
          return Promise.resolve(refusal === undefined ? "1null" : "0" + refusal);
        },
      },
    },
  };
  win.eval(bridgeSource.replace("__KESTREL_TOKEN__", JSON.stringify(TOKEN)).replace("__KESTREL_AUTOMATION__", "false"));
  const bridge = win[KEY];
  return {
    bridge,
    seen,
    // Made in the bridge's own window, where its ArrayBuffer check looks.
    bytes: (values) => new win.Uint8Array(values).buffer,
    refuseNext: (text) => refusals.push(text),
    dispatch: (event, payload) => bridge.dispatch(event, JSON.stringify(payload)),
    channelMessage: (id, message) => bridge.channelMessage(id, JSON.stringify(message)),
  };
}

function fakeSide(): Side {
  const fake = new FakeBridge();
  const refusals: string[] = [];
  const answer = () => {
    const refusal = refusals.shift();
    return refusal === undefined ? null : Promise.reject(refusal);
  };
  for (const cmd of ["cmd", "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to"]) {
    fake.answer(cmd, answer);
  }
  return {
    bridge: fake.bridge,
    get seen() {
      return fake.calls.map(({ cmd, args }) => ({ cmd, args }));
    },
    bytes: (values) => new Uint8Array(values).buffer,
    refuseNext: (text) => refusals.push(text),
    dispatch: (event, payload) => fake.emit(event, payload),
    channelMessage: (id, message) => fake.send(id, message),
  };
}

// Channel ids differ (the real ones start at a random base): compare them by order of appearance.
function normalised(value: unknown, ids: Map<string, string>): unknown {
  return JSON.parse(
    JSON.stringify(value, (_k, v) => (v instanceof Uint8Array ? { bytes: Array.from(v) } : v)).replace(
      /__kestrel_channel__:(\d+)/g,
      (_m, id: string) => {
        if (!ids.has(id)) ids.set(id, `channel#${ids.size + 1}`);
        return ids.get(id)!;
      },
    ),
  );
}

async function scenario(side: Side) {
  const b = side.bridge;
  const page: unknown[] = [];
  const channel = new b.Channel();
  page.push(await b.invoke("cmd", { a: 1, gone: undefined, nested: { list: [1, "x", null] }, channel }));
  page.push(await b.invoke("cmd"));
  page.push(await b.invoke("cmd", side.bytes([0, 1, 254, 255])));
  side.refuseNext("no such thing");
  page.push(await b.invoke("cmd", {}).catch((e: unknown) => ({ refused: e, isError: e instanceof Error })));
  page.push(await b.invoke(42).catch((e: unknown) => ({ refused: e })));

  const unlisten = await b.listen("ev", (e: unknown) => page.push({ got: e }));
  side.dispatch("ev", { n: 1 });
  side.dispatch("other", { n: 2 });
  unlisten();
  unlisten();
  await new Promise((r) => setTimeout(r, 0));
  side.dispatch("ev", { n: 3 });
  side.refuseNext("listening refused");
  page.push(await b.listen("ev2", () => page.push("never")).catch((e: unknown) => ({ refused: e })));
  side.dispatch("ev2", {});
  page.push(await b.listen("ev3", "not a function").catch((e: unknown) => ({ refused: e })));

  await b.emit("ev", { n: 4 });
  await b.emitTo("main", "ev");

  side.channelMessage(channel.id, "before the handler");
  channel.onmessage = (m: unknown) => page.push({ message: m });
  side.channelMessage(channel.id, { after: true });
  channel.close();
  side.channelMessage(channel.id, "after close");

  const ids = new Map<string, string>();
  return { native: normalised(side.seen, ids), page: normalised(page, ids) };
}

describe("the fake bridge", () => {
  it("behaves as the real bridge towards the native side and the page", async () => {
    const real = await scenario(realSide());
    const fake = await scenario(fakeSide());
    expect(fake).toEqual(real);
    // The script did exercise something: the listen and unlisten calls, one delivery, two channel messages.
    expect(real.native).toContainEqual({ cmd: "plugin:event|unlisten", args: { event: "ev", eventId: 1 } });
    expect(real.page).toContainEqual({ got: { event: "ev", id: 1, payload: { n: 1 } } });
    expect(real.page).toContainEqual({ message: "before the handler" });
    expect(real.page).toContainEqual({ message: { after: true } });
  });
});
