import { describe, expect, it } from 'vitest';

import { createPluginFetch, fromBase64, toBase64, type PluginInvoke } from './http';

/** A back end answering the http plugin's calls from a script. */
function backEnd(send: () => Promise<unknown>) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const invoke: PluginInvoke = <T>(cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    if (cmd === 'plugin:http|fetch') return Promise.resolve(7 as T);
    if (cmd === 'plugin:http|fetch_send') return send() as Promise<T>;
    if (cmd === 'plugin:http|fetch_read_body')
      return Promise.resolve(toBase64(new TextEncoder().encode('{"a":1}')) as T);
    return Promise.resolve(null as T);
  };
  return { calls, fetch: createPluginFetch(invoke) };
}

const head = {
  status: 201,
  statusText: 'Created',
  url: 'https://h/x',
  headers: [['content-type', 'application/json']],
  rid: 7,
};

describe('pluginFetch', () => {
  it('sends method, headers and body, and reads the body once', async () => {
    const back = backEnd(() => Promise.resolve(head));
    const res = await back.fetch('https://h/x', { method: 'POST', headers: { 'X-A': '1' }, body: 'hé' });
    expect(res.ok).toBe(true);
    expect(res.headers.get('content-type')).toBe('application/json');
    expect(await res.json()).toEqual({ a: 1 });
    expect(await res.text()).toBe('{"a":1}');
    const config = back.calls[0]?.args.clientConfig as Record<string, unknown>;
    expect(config).toMatchObject({ method: 'POST', url: 'https://h/x', headers: [['X-A', '1']] });
    expect(new TextDecoder().decode(fromBase64(config.bodyBase64 as string))).toBe('hé');
    expect(back.calls.map((c) => c.cmd)).toEqual([
      'plugin:http|fetch',
      'plugin:http|fetch_send',
      'plugin:http|fetch_read_body',
    ]);
  });

  it('turns an abort into fetch_cancel and an AbortError; back-end errors into Errors', async () => {
    let fail: (reason: string) => void = () => {};
    const back = backEnd(() => new Promise((_, reject) => (fail = reject)));
    const controller = new AbortController();
    const pending = back.fetch('https://h/x', { signal: controller.signal });
    await Promise.resolve();
    await Promise.resolve();
    controller.abort();
    fail('Request cancelled');
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(back.calls.map((c) => c.cmd)).toContain('plugin:http|fetch_cancel');

    const refused = backEnd(() => Promise.reject('Redirect refused: url not allowed'));
    await expect(refused.fetch('https://h/x')).rejects.toThrow('Redirect refused');
  });
});
