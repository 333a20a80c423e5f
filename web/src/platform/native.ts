// The one way the page reaches native code: commands, events, channels and plugin commands, over the
// framework's bridge. Outside the application (a plain browser) there is no bridge: isInApp() is false and
// every call rejects, so services check isInApp() first and take their fallbacks.
//
// A refusal arrives as the native side's plain error text and is passed on as that string, never wrapped in
// an Error: callers that read `error.message` get undefined and report their own fallback text.
import * as kestrel from "@kestrel/api";

export type NativeEvent<T> = kestrel.KestrelEvent<T>;
export type UnlistenFn = () => void;

/** Command arguments: an object of camelCase fields (sent as JSON), or bytes (an ArrayBuffer or a view). */
export type InvokeArgs = object;

/** A stream of messages from the native side; pass it as a command argument and set `onmessage`. */
export const Channel = kestrel.Channel;
export type Channel<T = unknown> = kestrel.Channel<T>;

/** True inside the application's webview, where the bridge is installed before any page script. */
export function isInApp(): boolean {
  return kestrel.isAvailable();
}

/** Calls a native command; resolves with its JSON answer, rejects with the plain error text. */
export function invoke<T = unknown>(cmd: string, args?: InvokeArgs): Promise<T> {
  return kestrel.invoke<T>(cmd, args);
}

/** Subscribes to a native event; resolves with the function that removes the subscription. */
export function listen<T = unknown>(event: string, handler: (event: NativeEvent<T>) => void): Promise<UnlistenFn> {
  return kestrel.listen<T>(event, handler);
}

/** Calls a plugin's command: "plugin:KEY|CMD". */
export function pluginInvoke<T = unknown>(key: string, cmd: string, args?: InvokeArgs): Promise<T> {
  return invoke<T>(`plugin:${key}|${cmd}`, args);
}
