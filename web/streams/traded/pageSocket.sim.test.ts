// The in-page market socket against the simulator's market channel, through
// the Node WebSocket client (the run's CA is trusted by the suite's set-up):
// books for its tokens on subscribe, a price change after a walk step, and a
// reconnect with back-off after the channel drops the connection.

import { afterEach, describe, expect, inject, it } from 'vitest';
import { WebSocket } from 'ws';

import { createPageMarketSockets, type WebSocketFactory } from './pageSocket';

const sims = inject('sims');
const TOKENS = ['71000000000001', '71000000000002'];

async function control(path: string, body?: unknown): Promise<unknown> {
  const run = sims.onTime;
  if (!run) throw new Error('no simulator');
  const answer = await fetch(`${run.control}${path}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? '' : JSON.stringify(body),
  });
  if (!answer.ok) throw new Error(`control ${path}: ${answer.status}`);
  return answer.json();
}

async function until(test: () => boolean, what: string, ms = 15_000): Promise<void> {
  const end = Date.now() + ms;
  while (!test()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const eventsOf = (lines: string[]) =>
  lines
    .flatMap((text) => text.split('\r\n'))
    .filter((line) => line !== '')
    .map((line) => JSON.parse(line) as Record<string, unknown>);

let stop: (() => void) | undefined;
afterEach(async () => {
  stop?.();
  await fetch(`${sims.onTime?.control}/knobs`, { method: 'DELETE' }).catch(() => {});
});

describe.skipIf(sims.missing !== null)('page market socket against the simulator', () => {
  it('gets books and a price change, and reconnects after a drop', async () => {
    const run = sims.onTime!;
    const lines: string[] = [];
    const opened: number[] = [];
    class CountingSocket extends WebSocket {
      constructor(url: string) {
        super(url);
        opened.push(Date.now());
      }
    }
    const sockets = createPageMarketSockets({
      WebSocket: CountingSocket as unknown as WebSocketFactory,
      emit: (text) => lines.push(text),
      feedAlive: () => {},
      doc: null,
      domain: 'localhost',
    });
    stop = () => sockets.stopPageMarketSocket('sim');
    sockets.startPageMarketSocket({ scope: 'sim', assetIds: TOKENS, wsUrl: `${run.ws}/ws/market` });

    await until(() => eventsOf(lines).filter((e) => e.event_type === 'book').length >= 2, 'the books');
    const books = eventsOf(lines).filter((e) => e.event_type === 'book');
    expect(books.map((b) => b.asset_id).sort()).toEqual(TOKENS);
    expect(books[0]).toMatchObject({ _stream: 'ridivedaza', _channel: 'market' });

    await control('/step?n=3');
    await until(() => eventsOf(lines).some((e) => e.event_type === 'price_change'), 'a price change');

    const received = (await (await fetch(`${run.control}/received`)).json()) as {
      market: { index: number; texts: string[] }[];
    };
    const index = received.market.at(-1)?.index ?? 0;
    expect(received.market.at(-1)?.texts[0]).toBe(
      `{"assets_ids":${JSON.stringify(TOKENS)},"type":"market","custom_feature_enabled":true}`,
    );

    // Only this connection is reset; the back-off waits at least 1 s before the next.
    const booksBefore = books.length;
    const droppedFrom = Date.now();
    await control('/knobs', { action: 'tcp_drop', path: '/ws/market', index, after_frames: 0 });
    await until(() => opened.length >= 2, 'a second connection');
    expect((opened[1] ?? 0) - droppedFrom).toBeGreaterThanOrEqual(1_000);
    await until(
      () => eventsOf(lines).filter((e) => e.event_type === 'book').length >= booksBefore + 2,
      'the books again',
    );
  });
});
