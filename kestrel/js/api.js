// The web-side interface of kestrel, as an ES module: import { invoke, listen, emit, Channel } from it.
// The app serves a copy under "__kestrel/api.js" on its own scheme. Outside the application (a plain browser)
// the bridge is absent: `isAvailable()` is false and every call rejects.

const KEY = Symbol.for("kestrel.bridge");
const UNAVAILABLE = "kestrel bridge is not available";

function bridge() {
    return typeof window !== "undefined" ? window[KEY] : undefined;
}

export function isAvailable() {
    return bridge() !== undefined;
}

// Calls a native command; resolves with its JSON answer, rejects with the plain error text.
export function invoke(cmd, args) {
    const b = bridge();
    return b ? b.invoke(cmd, args) : Promise.reject(UNAVAILABLE);
}

// `handler` receives { event, id, payload }. Resolves with a function that removes the listener.
export function listen(event, handler) {
    const b = bridge();
    return b ? b.listen(event, handler) : Promise.reject(UNAVAILABLE);
}

// Like listen, for the first event only.
export async function once(event, handler) {
    let unlisten = null;
    unlisten = await listen(event, (e) => {
        if (unlisten) unlisten();
        handler(e);
    });
    return unlisten;
}

export function emit(event, payload) {
    const b = bridge();
    return b ? b.emit(event, payload) : Promise.reject(UNAVAILABLE);
}

// `target` is a window label.
export function emitTo(target, event, payload) {
    const b = bridge();
    return b ? b.emitTo(target, event, payload) : Promise.reject(UNAVAILABLE);
}

// A stream of messages from the native side. Pass it as a command argument; set `onmessage` to receive.
export class Channel {
    constructor(onmessage) {
        const b = bridge();
        if (!b) throw new Error(UNAVAILABLE);
        return new b.Channel(onmessage);
    }
}
