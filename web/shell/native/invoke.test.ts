import { describe, expect, it } from 'vitest';

import { Bridge, type BridgeTransport } from './bridge';

interface Sent {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

/** A back end the test answers by hand, in any order. */
function fakeBackEnd() {
  const sent: Sent[] = [];
  let deliver: (text: string) => void = () => {};
  const transport: BridgeTransport = {
    send: (text) => sent.push(JSON.parse(text) as Sent),
    onAnswer: (handler) => {
      deliver = handler;
    },
  };
  const idOf = (cmd: string): number => {
    const call = sent.find((s) => s.cmd === cmd);
    if (!call) throw new Error(`${cmd} was not sent`);
    return call.id;
  };
  return {
    bridge: new Bridge(transport),
    sent,
    ok: (cmd: string, value: unknown) => deliver(JSON.stringify({ id: idOf(cmd), ok: value })),
    err: (cmd: string, text: string) => deliver(JSON.stringify({ id: idOf(cmd), err: text })),
    raw: (text: string) => deliver(text),
  };
}

describe('invoke', () => {
  it('sends the name and the camelCase argument object as given', () => {
    const back = fakeBackEnd();
    void back.bridge.invoke('window_slot_hint', { label: 'm:::marketView', panelLogical: 320, collapsed: false });
    void back.bridge.invoke('signer_is_loaded');
    expect(back.sent.map(({ cmd, args }) => ({ cmd, args }))).toEqual([
      { cmd: 'window_slot_hint', args: { label: 'm:::marketView', panelLogical: 320, collapsed: false } },
      { cmd: 'signer_is_loaded', args: {} },
    ]);
    expect(new Set(back.sent.map((s) => s.id)).size).toBe(2);
  });

  it('rejects with the back end text itself, never an Error', async () => {
    const back = fakeBackEnd();
    const cases = [
      'Command signer_Load not found',
      'invalid args `privateKey` for command `signer_load`: command signer_load missing required key privateKey',
      'restricted_window',
      '',
    ];
    const calls = cases.map((_, i) => back.bridge.invoke(`cmd_${i}`).catch((reason: unknown) => reason));
    cases.forEach((text, i) => back.err(`cmd_${i}`, text));
    const reasons = await Promise.all(calls);
    expect(reasons).toEqual(cases);
    for (const reason of reasons) expect(reason).not.toBeInstanceOf(Error);
  });

  it('settles each call by its id, whatever order the answers come in', async () => {
    const back = fakeBackEnd();
    const settled: string[] = [];
    const track = (name: string, p: Promise<unknown>) =>
      p.then(
        (v) => settled.push(`${name} ok ${JSON.stringify(v)}`),
        (e: unknown) => settled.push(`${name} err ${String(e)}`),
      );
    const all = Promise.all([
      track('net', back.bridge.invoke('net_request', { method: 'GET', url: 'u' })),
      track('export', back.bridge.invoke('export_crash_report')),
      track('loaded', back.bridge.invoke('signer_is_loaded')),
    ]);
    back.ok('signer_is_loaded', false);
    back.err('export_crash_report', 'no-destination');
    back.ok('net_request', { status: 200, body: '' });
    // A second answer to a settled call, or one for no call, changes nothing.
    back.ok('net_request', { status: 500, body: 'late' });
    back.raw(JSON.stringify({ id: 999, ok: 1 }));
    back.raw('not json');
    await all;
    expect(settled).toEqual(['loaded ok false', 'export err no-destination', 'net ok {"status":200,"body":""}']);
  });

  it('puts the id and the name before the arguments, whatever they hold, and rejects with the answer for that id', async () => {
    const texts: string[] = [];
    let deliver: (text: string) => void = () => {};
    const bridge = new Bridge({
      send: (text) => texts.push(text),
      onAnswer: (handler) => {
        deliver = handler;
      },
    });
    const other = bridge.invoke('signer_is_loaded');
    const cut = bridge.invoke('rewards_ledger_read', { wallet: '0x' + '4'.repeat(39) + '\ud800' });
    const nul = bridge.invoke('signer_preview_address', { privateKey: 'ab\u0000cd' });
    expect(texts.map((t) => t.slice(0, t.indexOf(',"args"')))).toEqual([
      '{"id":1,"cmd":"signer_is_loaded"',
      '{"id":2,"cmd":"rewards_ledger_read"',
      '{"id":3,"cmd":"signer_preview_address"',
    ]);
    deliver(JSON.stringify({ id: 2, err: 'invalid text in argument `wallet`' }));
    deliver(JSON.stringify({ id: 3, err: 'invalid text in argument `privateKey`' }));
    deliver(JSON.stringify({ id: 1, ok: false }));
    await expect(cut).rejects.toBe('invalid text in argument `wallet`');
    await expect(nul).rejects.toBe('invalid text in argument `privateKey`');
    await expect(other).resolves.toBe(false);
  });

  it('rejects at once, with the back end text, arguments too deep to write out', async () => {
    const back = fakeBackEnd();
    let deep: unknown = 1;
    for (let i = 0; i < 100_000; i++) deep = { a: deep };
    await expect(back.bridge.invoke('zentavrill_session_set', { token: deep })).rejects.toBe(
      'arguments nested too deeply',
    );
    expect(back.sent).toEqual([]);
  });
});
