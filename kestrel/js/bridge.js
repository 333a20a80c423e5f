// Injected by kestrel at document start into the top frame of every webview. It keeps the page's channel to
// the native side out of sight: nothing global except a non-enumerable property under a registered symbol
// (and, only when the program runs for automation, `window.talvoro`).
(function () {
    "use strict";
    const KEY = Symbol.for("kestrel.bridge");
    if (Object.prototype.hasOwnProperty.call(window, KEY)) return;
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kestrel;
    if (!handler) return;
    // Taken now, so later changes to the page's globals cannot redirect calls.
    const post = handler.postMessage.bind(handler);
    const parse = JSON.parse;
    const stringify = JSON.stringify;
    const Promise_ = Promise;
    const slice = Function.prototype.call.bind(String.prototype.slice);
    const to_base64 = window.btoa.bind(window);
    const from_char_codes = String.fromCharCode;
    const TOKEN = __KESTREL_TOKEN__;
    const AUTOMATION = __KESTREL_AUTOMATION__;
    const CHANNEL_PREFIX = "__kestrel_channel__:";

    function text_of(e) {
        if (typeof e === "string") return e;
        if (e && typeof e.message === "string") return e.message;
        return String(e);
    }

    // Bytes travel as Base64: WebKit hands typed arrays to the native side as plain objects.
    function as_base64(v) {
        let bytes;
        if (v instanceof ArrayBuffer) bytes = new Uint8Array(v);
        else if (ArrayBuffer.isView(v)) bytes = new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
        else return null;
        let binary = "";
        for (let i = 0; i < bytes.length; i += 0x8000) {
            binary += from_char_codes.apply(null, bytes.subarray(i, i + 0x8000));
        }
        return to_base64(binary);
    }

    // The native side answers "1" and the JSON text, or "0" and the plain error text.
    function read_answer(answer) {
        if (typeof answer !== "string" || answer.length === 0) {
            return Promise_.reject("internal error: the answer is malformed");
        }
        if (answer[0] !== "1") return Promise_.reject(slice(answer, 1));
        try {
            return parse(slice(answer, 1));
        } catch (e) {
            return Promise_.reject("internal error: the answer is not valid JSON");
        }
    }

    // Resolves with the command's JSON answer; rejects with the plain error text.
    // One string goes across: the token, the payload's kind, the name as a JSON literal, then the payload.
    function invoke(cmd, args) {
        let message;
        try {
            if (typeof cmd !== "string") throw new TypeError("the command name must be a string");
            const bytes = as_base64(args);
            if (bytes !== null) {
                message = TOKEN + "b" + stringify(cmd) + bytes;
            } else {
                const text = args === undefined ? undefined : stringify(args);
                message = TOKEN + "j" + stringify(cmd) + (text === undefined ? "{}" : text);
            }
        } catch (e) {
            return Promise_.reject(text_of(e));
        }
        return post(message).then(read_answer, (e) => Promise_.reject(text_of(e)));
    }

    // event name -> Map(listener id -> handler)
    const listeners = new Map();
    let next_listener = 1;

    function remove_listener(event, id) {
        const m = listeners.get(event);
        if (!m) return false;
        const had = m.delete(id);
        if (m.size === 0) listeners.delete(event);
        return had;
    }

    // Resolves with a function that removes the listener.
    function listen(event, handler) {
        if (typeof handler !== "function") return Promise_.reject("the event handler must be a function");
        const id = next_listener++;
        let m = listeners.get(event);
        if (!m) listeners.set(event, (m = new Map()));
        m.set(id, handler);
        return invoke("plugin:event|listen", { event: event, handler: id }).then(
            () => () => {
                if (remove_listener(event, id)) {
                    invoke("plugin:event|unlisten", { event: event, eventId: id }).catch(() => {});
                }
            },
            (e) => {
                remove_listener(event, id);
                return Promise_.reject(e);
            });
    }

    function emit(event, payload) {
        return invoke("plugin:event|emit", { event: event, payload: payload === undefined ? null : payload });
    }

    function emit_to(target, event, payload) {
        return invoke("plugin:event|emit_to",
                      { target: target, event: event, payload: payload === undefined ? null : payload });
    }

    // Called by the native side with the payload as JSON text.
    function dispatch(event, payload_text) {
        const m = listeners.get(event);
        if (!m) return;
        const payload = parse(payload_text);
        for (const [id, fn] of Array.from(m)) {
            try {
                fn({ event: event, id: id, payload: payload });
            } catch (e) {
                console.error("[kestrel] listener for " + event + " threw:", e);
            }
        }
    }

    // Streams from the native side to the page: pass a Channel as a command argument and the native side
    // sends it messages, in order.
    const channels = new Map();
    const channel_base = crypto.getRandomValues(new Uint32Array(1))[0] * 1048576;
    let next_channel = 1;

    class Channel {
        #handler = null;
        #pending = [];
        constructor(onmessage) {
            Object.defineProperty(this, "id", { value: channel_base + next_channel++, enumerable: true });
            channels.set(this.id, this);
            if (onmessage) this.onmessage = onmessage;
        }
        get onmessage() { return this.#handler; }
        set onmessage(fn) {
            this.#handler = typeof fn === "function" ? fn : null;
            if (!this.#handler) return;
            const queued = this.#pending;
            this.#pending = [];
            for (const m of queued) this.#deliver(m);
        }
        #deliver(message) {
            try {
                this.#handler(message);
            } catch (e) {
                console.error("[kestrel] channel handler threw:", e);
            }
        }
        _receive(message) {
            if (this.#handler) this.#deliver(message);
            else this.#pending.push(message);
        }
        close() { channels.delete(this.id); }
        toJSON() { return CHANNEL_PREFIX + this.id; }
    }

    function channel_message(id, payload_text) {
        const c = channels.get(id);
        if (c) c._receive(parse(payload_text));
    }

    const bridge = Object.freeze({
        invoke: invoke,
        listen: listen,
        emit: emit,
        emitTo: emit_to,
        Channel: Channel,
        dispatch: dispatch,
        channelMessage: channel_message,
    });
    Object.defineProperty(window, KEY, { value: bridge, enumerable: false, writable: false, configurable: false });

    if (AUTOMATION) {
        // `test` is a slot the application may fill once with an object of its own test hooks; whether it
        // does is the application's choice. Until then it reads undefined.
        let test_hooks;
        Object.defineProperty(window, "talvoro", {
            // For test drivers: the handler gets the payload itself, not the event record.
            value: Object.freeze({
                invoke: invoke,
                listen: (event, handler) => typeof handler === "function"
                    ? listen(event, (e) => handler(e.payload))
                    : Promise_.reject("the event handler must be a function"),
                get test() { return test_hooks; },
                set test(hooks) {
                    if (test_hooks !== undefined) throw new TypeError("window.talvoro.test is set already");
                    if (hooks === null || typeof hooks !== "object") {
                        throw new TypeError("window.talvoro.test must be an object");
                    }
                    test_hooks = hooks;
                },
            }),
            enumerable: false, writable: false, configurable: false,
        });
    }
})();
