// A fetch-like call through the back end's HTTP plugin: the request leaves
// from the native side, checked against the allow-list at every hop.

import { invoke } from './core';

export interface PluginRequestInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string | Uint8Array;
  signal?: AbortSignal;
  timeoutMs?: number;
}

export interface PluginResponse {
  status: number;
  statusText: string;
  ok: boolean;
  url: string;
  headers: Headers;
  text(): Promise<string>;
  arrayBuffer(): Promise<ArrayBuffer>;
  json(): Promise<unknown>;
}

interface Head {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

export type PluginInvoke = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

export function toBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export function fromBase64(text: string): Uint8Array {
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

function abortError(): Error {
  const err = new Error('The request was aborted');
  err.name = 'AbortError';
  return err;
}

/** Builds the fetch over any invoke, so tests can fake the back end. */
export function createPluginFetch(call: PluginInvoke) {
  return async function pluginFetch(url: string, init: PluginRequestInit = {}): Promise<PluginResponse> {
    const { signal } = init;
    if (signal?.aborted) throw abortError();
    const body =
      init.body === undefined
        ? undefined
        : toBase64(typeof init.body === 'string' ? new TextEncoder().encode(init.body) : init.body);
    const rid = await call<number>('plugin:http|fetch', {
      clientConfig: {
        method: init.method ?? 'GET',
        url,
        headers: Object.entries(init.headers ?? {}),
        bodyBase64: body ?? null,
        timeoutMs: init.timeoutMs ?? null,
      },
    });
    const cancel = () => void call('plugin:http|fetch_cancel', { rid }).catch(() => {});
    signal?.addEventListener('abort', cancel, { once: true });
    let head: Head;
    try {
      head = await call<Head>('plugin:http|fetch_send', { rid });
    } catch (err) {
      if (signal?.aborted) throw abortError();
      throw new Error(String(err));
    } finally {
      signal?.removeEventListener('abort', cancel);
    }
    let bytes: Promise<Uint8Array> | undefined;
    const read = () => (bytes ??= call<string>('plugin:http|fetch_read_body', { rid: head.rid }).then(fromBase64));
    return {
      status: head.status,
      statusText: head.statusText,
      ok: head.status >= 200 && head.status < 300,
      url: head.url,
      headers: new Headers(head.headers),
      text: async () => new TextDecoder().decode(await read()),
      arrayBuffer: async () => {
        const b = await read();
        return b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength) as ArrayBuffer;
      },
      json: async () => JSON.parse(new TextDecoder().decode(await read())) as unknown,
    };
  };
}

export const pluginFetch = createPluginFetch(invoke);
