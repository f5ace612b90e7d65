import { describe, expect, it } from 'vitest';

import { EventBus } from './events';
import { registerListener, type Invoke } from './listeners';

/** A back end that grants or refuses `listen` and records every call. */
function backEnd(refuse?: string) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  let nextId = 40;
  const invoke: Invoke = <T>(cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    if (cmd === 'plugin:event|listen') return refuse ? Promise.reject(refuse) : Promise.resolve(nextId++ as T);
    return Promise.resolve(undefined as T);
  };
  return { calls, invoke };
}

describe('registerListener', () => {
  it('delivers after the back end registered the name and unregisters on release', async () => {
    const bus = new EventBus();
    const back = backEnd();
    const got: unknown[] = [];
    const release = await registerListener(bus, back.invoke, 'tick', (m) => got.push([m.payload, m.source]));
    bus.deliver('tick', 1, 'main');
    release();
    release();
    bus.deliver('tick', 2, 'main');
    expect(got).toEqual([[1, 'main']]);
    expect(back.calls).toEqual([
      { cmd: 'plugin:event|listen', args: { event: 'tick' } },
      { cmd: 'plugin:event|unlisten', args: { event: 'tick', eventId: 40 } },
    ]);
  });

  it('rejects with the refusal and keeps no local listener', async () => {
    const bus = new EventBus();
    const refusal = 'event.listen not allowed on window label "radar-1"';
    const got: unknown[] = [];
    await expect(registerListener(bus, backEnd(refusal).invoke, 'tick', (m) => got.push(m))).rejects.toBe(refusal);
    bus.deliver('tick', 1);
    expect(got).toEqual([]);
  });

  it('once: the first event releases the registration', async () => {
    const bus = new EventBus();
    const back = backEnd();
    const got: unknown[] = [];
    await registerListener(bus, back.invoke, 'created', (m) => got.push(m.payload), true);
    bus.deliver('created', 'a');
    bus.deliver('created', 'b');
    expect(got).toEqual(['a']);
    expect(back.calls.map((c) => c.cmd)).toEqual(['plugin:event|listen', 'plugin:event|unlisten']);
  });
});
