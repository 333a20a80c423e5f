// Types of the framework's web-side module (kestrel/js/api.js), bundled under the alias "@kestrel/api".
declare module "@kestrel/api" {
  export interface KestrelEvent<T> {
    event: string;
    id: number;
    payload: T;
  }

  export class Channel<T = unknown> {
    constructor(onmessage?: (message: T) => void);
    readonly id: number;
    onmessage: ((message: T) => void) | null;
    close(): void;
    toJSON(): string;
  }

  export function isAvailable(): boolean;
  export function invoke<T>(cmd: string, args?: object): Promise<T>;
  export function listen<T>(event: string, handler: (event: KestrelEvent<T>) => void): Promise<() => void>;
}
