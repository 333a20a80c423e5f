// A stand-in for the framework's bridge, installed under the same window symbol as the real one, so tests go
// through the real native-call module (src/platform/native.ts) and the framework's api.js.
//
//   const bridge = installFakeBridge();
//   bridge.answer("get_capture_status", { active: false });
//   bridge.refuseOnce("store_jwt_token", "keyring locked");
//   ... run the code under test ...
//   expect(bridge.commands()).toEqual(["store_jwt_token"]);
//   bridge.emit("lsp-transport-ready", { url: "ws://127.0.0.1:4000/lsp" });
//
// It behaves as the real bridge does towards the page: answers arrive asynchronously, a refusal is always a
// plain string (a handler that throws an Error is refused with its message), arguments are recorded as the
// native side receives them (JSON: undefined fields dropped, a Channel as its reference text, no arguments as
// {}), and listen/unlisten/emit go across as the event plugin's commands. src/test/setup.ts removes it after
// every test.

const KEY = Symbol.for("kestrel.bridge");
const CHANNEL_PREFIX = "__kestrel_channel__:";

/** One command call as the native side saw it. `args` is the JSON form (or the bytes); `raw` as passed. */
export interface BridgeCall {
  cmd: string;
  args: unknown;
  raw: unknown;
}

/** A scripted answer: a JSON value, or a function of the arguments giving one (or a promise of one). */
export type BridgeAnswer = unknown;
type Handler = (args: any, call: BridgeCall) => unknown;

interface EventRecord {
  event: string;
  id: number;
  payload: unknown;
}

const EVENT_COMMANDS = ["plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to"];

function textOf(e: unknown): string {
  if (typeof e === "string") return e;
  if (e && typeof (e as { message?: unknown }).message === "string") return (e as { message: string }).message;
  return String(e);
}

function asHandler(answer: BridgeAnswer): Handler {
  return typeof answer === "function" ? (answer as Handler) : () => answer;
}

function bytesOf(v: unknown): Uint8Array | null {
  if (v instanceof ArrayBuffer) return new Uint8Array(v.slice(0));
  if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer.slice(v.byteOffset, v.byteOffset + v.byteLength));
  return null;
}

// What crosses to the native side: JSON text parsed back, as the native side would parse it.
function overTheWire(v: unknown): unknown {
  const text = v === undefined ? undefined : JSON.stringify(v);
  return text === undefined ? undefined : JSON.parse(text);
}

export class FakeBridge {
  /** Every command call in the order the page made it, event plugin calls included. */
  readonly calls: BridgeCall[] = [];

  private readonly standing = new Map<string, Handler>();
  private readonly queued = new Map<string, Handler[]>();
  private readonly listeners = new Map<string, Map<number, (e: EventRecord) => void>>();
  private readonly channels = new Map<number, FakeChannel>();
  private nextListener = 1;
  private nextChannel = 1;

  /** The object installed under the bridge's symbol. */
  readonly bridge: object;

  constructor() {
    const self = this;
    class Channel extends FakeChannel {
      constructor(onmessage?: (m: unknown) => void) {
        super(self.nextChannel++, (c) => self.channels.delete(c.id));
        self.channels.set(this.id, this);
        if (onmessage) this.onmessage = onmessage;
      }
    }
    this.bridge = Object.freeze({
      invoke: (cmd: unknown, args?: unknown) => this.invoke(cmd, args),
      listen: (event: string, handler: unknown) => this.listen(event, handler),
      emit: (event: string, payload?: unknown) =>
        this.invoke("plugin:event|emit", { event, payload: payload === undefined ? null : payload }),
      emitTo: (target: string, event: string, payload?: unknown) =>
        this.invoke("plugin:event|emit_to", { target, event, payload: payload === undefined ? null : payload }),
      Channel,
    });
  }

  // --- scripting ---

  /** Answers every call of `cmd` (after any one-time answers queued for it). */
  answer(cmd: string, answer: BridgeAnswer): this {
    this.standing.set(cmd, asHandler(answer));
    return this;
  }

  /** Answers the next call of `cmd` only; several queue up in the order given. */
  answerOnce(cmd: string, answer: BridgeAnswer): this {
    const q = this.queued.get(cmd) ?? [];
    q.push(asHandler(answer));
    this.queued.set(cmd, q);
    return this;
  }

  /** Refuses every call of `cmd` with the plain error text. */
  refuse(cmd: string, text: string): this {
    return this.answer(cmd, () => Promise.reject(text));
  }

  /** Refuses the next call of `cmd` with the plain error text. */
  refuseOnce(cmd: string, text: string): this {
    return this.answerOnce(cmd, () => Promise.reject(text));
  }

  // --- the call log ---

  /** The command names in call order. */
  commands(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  /** The calls of one command, in order. */
  callsOf(cmd: string): BridgeCall[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  // --- the native side speaking ---

  /** Delivers a native event to the page's listeners of `event`; answers how many received it. */
  emit(event: string, payload?: unknown): number {
    const m = this.listeners.get(event);
    if (!m) return 0;
    const text = JSON.stringify(payload === undefined ? null : payload);
    let delivered = 0;
    for (const [id, fn] of Array.from(m)) {
      delivered++;
      try {
        fn({ event, id, payload: JSON.parse(text) });
      } catch (e) {
        console.error("[kestrel] listener for " + event + " threw:", e);
      }
    }
    return delivered;
  }

  /** The number of page listeners of `event`. */
  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /**
   * Sends a message to a channel, given as the channel, its id, or its reference text as found in a call's
   * recorded arguments. Answers false when no open channel has that id.
   */
  send(channel: { id: number } | number | string, message: unknown): boolean {
    const c = this.channels.get(channelId(channel));
    if (!c) return false;
    c.receive(JSON.parse(JSON.stringify(message === undefined ? null : message)));
    return true;
  }

  /** The number of channels the page has open (made and not closed). */
  openChannels(): number {
    return this.channels.size;
  }

  // --- the bridge itself ---

  private invoke(cmd: unknown, args: unknown): Promise<unknown> {
    if (typeof cmd !== "string") return Promise.reject("the command name must be a string");
    let wire: unknown;
    try {
      wire = bytesOf(args) ?? (args === undefined ? {} : overTheWire(args));
    } catch (e) {
      return Promise.reject(textOf(e));
    }
    const call: BridgeCall = { cmd, args: wire, raw: args };
    this.calls.push(call);
    const handler = this.queued.get(cmd)?.shift() ?? this.standing.get(cmd) ?? this.defaultHandler(cmd);
    return Promise.resolve()
      .then(() => handler(call.args, call))
      .then(
        (answer) => overTheWire(answer) ?? null,
        (e) => Promise.reject(textOf(e)),
      );
  }

  private defaultHandler(cmd: string): Handler {
    if (EVENT_COMMANDS.includes(cmd)) return () => null;
    return () => Promise.reject(`fake bridge: no answer scripted for ${cmd}`);
  }

  private listen(event: string, handler: unknown): Promise<() => void> {
    if (typeof handler !== "function") return Promise.reject("the event handler must be a function");
    const id = this.nextListener++;
    let m = this.listeners.get(event);
    if (!m) this.listeners.set(event, (m = new Map()));
    m.set(id, handler as (e: EventRecord) => void);
    const remove = () => {
      const current = this.listeners.get(event);
      const had = current?.delete(id) ?? false;
      if (current && current.size === 0) this.listeners.delete(event);
      return had;
    };
    return this.invoke("plugin:event|listen", { event, handler: id }).then(
      () => () => {
        if (remove()) this.invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
      },
      (e) => {
        remove();
        return Promise.reject(e);
      },
    );
  }
}

/** The page's side of a channel, as the real bridge shapes it. */
export class FakeChannel {
  readonly id: number;
  #handler: ((m: unknown) => void) | null = null;
  #pending: unknown[] = [];
  #onClose: (c: FakeChannel) => void;

  constructor(id: number, onClose: (c: FakeChannel) => void) {
    this.id = id;
    this.#onClose = onClose;
  }

  get onmessage(): ((m: unknown) => void) | null {
    return this.#handler;
  }

  set onmessage(fn: ((m: unknown) => void) | null) {
    this.#handler = typeof fn === "function" ? fn : null;
    if (!this.#handler) return;
    const queued = this.#pending;
    this.#pending = [];
    for (const m of queued) this.#deliver(m);
  }

  close(): void {
    this.#onClose(this);
  }

  toJSON(): string {
    return CHANNEL_PREFIX + this.id;
  }

  /** @internal the native side's delivery */
  receive(message: unknown): void {
    if (this.#handler) this.#deliver(message);
    else this.#pending.push(message);
  }

  #deliver(message: unknown): void {
    try {
      this.#handler!(message);
    } catch (e) {
      console.error("[kestrel] channel handler threw:", e);
    }
  }
}

function channelId(channel: { id: number } | number | string): number {
  if (typeof channel === "number") return channel;
  if (typeof channel === "string") {
    return channel.startsWith(CHANNEL_PREFIX) ? Number(channel.slice(CHANNEL_PREFIX.length)) : NaN;
  }
  return channel.id;
}

let installed: FakeBridge | null = null;

/** Installs a fresh fake bridge on `window` (replacing one installed before) and answers it. */
export function installFakeBridge(): FakeBridge {
  uninstallFakeBridge();
  const fake = new FakeBridge();
  Object.defineProperty(window, KEY, { value: fake.bridge, enumerable: false, writable: false, configurable: true });
  installed = fake;
  return fake;
}

/** Removes the fake bridge, leaving the page as a plain browser sees it. */
export function uninstallFakeBridge(): void {
  if (typeof window !== "undefined") delete (window as unknown as Record<symbol, unknown>)[KEY];
  installed = null;
}

/** The fake bridge installed now, if any. */
export function currentFakeBridge(): FakeBridge | null {
  return installed;
}
