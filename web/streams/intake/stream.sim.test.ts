// A market window's intake against a run of the exchange simulator: the
// market channel subscribed for one market of the demo board, its frames
// turned into stream lines as the back end writes them, taken in, batched and
// reduced into the market record until the ladder moves.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { requireSimBinary, startSimulator } from '../../shell/test-support/exchange-sim-setup';
import { createFeeRateCache, makeMarketReducer } from '../market';
import { makeMarketService } from '../marketService';
import { reducer as runnerReducer } from '../runner/test-kit';
import { createIntake } from './intake';
import { NO_PAGE_PORTS } from './ports';

const { binary, missing } = requireSimBinary('stream.sim.test');

/** The part of the `ws` client (a dependency of the test environment) used here. */
interface SimSocket {
  once(event: 'open', listener: () => void): void;
  once(event: 'error', listener: (error: Error) => void): void;
  on(event: 'message', listener: (data: unknown) => void): void;
  send(text: string): void;
  close(): void;
}
type SimSocketClass = new (url: string, options: { ca: string }) => SimSocket;
const root = join(dirname(fileURLToPath(import.meta.url)), '../../..');

interface BoardMarket {
  conditionId: string;
  tokens: string[];
  outcomes: string[];
  groupItemTitle?: string;
}
const board = JSON.parse(readFileSync(join(root, 'tools/exchange-sim/scenarios/demo-board.json'), 'utf8')) as {
  events: { markets: BoardMarket[] }[];
  walk_interval_ms?: number;
};
const watched = board.events[0]?.markets[0] as BoardMarket;

/** The back end's form of a frame: one line per message, members in ascending order, channel and stream first. */
function streamLines(frame: string): string {
  const sorted = (value: unknown): unknown => {
    if (Array.isArray(value)) return value.map(sorted);
    if (value && typeof value === 'object')
      return Object.fromEntries(
        Object.keys(value)
          .sort()
          .map((key) => [key, sorted((value as Record<string, unknown>)[key])]),
      );
    return value;
  };
  let parsed: unknown;
  try {
    parsed = JSON.parse(frame);
  } catch {
    return '';
  }
  const messages = Array.isArray(parsed) ? parsed : [parsed];
  return messages
    .map(
      (message) =>
        `${JSON.stringify(sorted({ _channel: 'market', _stream: 'ridivedaza', ...(message as object) }))}\r\n`,
    )
    .join('');
}

let stopSim: (() => void) | undefined;
let ports: Record<string, number> = {};
let ca = '';

describe.skipIf(missing !== null)('market-window intake against the simulator', () => {
  beforeAll(async () => {
    const scenario = { ...board, clock_start_ms: Date.now(), walk_interval_ms: 200 };
    const started = await startSimulator(binary ?? '', JSON.stringify(scenario));
    stopSim = started.stop;
    ports = started.ports;
    ca = started.ca;
  });

  afterAll(() => stopSim?.());

  it('reduces the streamed books and price changes into the market until its ladder moves', async () => {
    const reducer = makeMarketReducer({ runners: runnerReducer(), feeRates: createFeeRateCache() });
    const service = makeMarketService({ makeMarketRequests: () => ({}), reducer });
    const record = reducer.create({
      conditionId: watched.conditionId,
      clobTokenIds: watched.tokens,
      outcomes: watched.outcomes,
    }).updated;
    expect(record?.runners).toHaveLength(2);
    let map: Record<string, unknown> = { [watched.conditionId]: record };
    let commits = 0;
    const intake = createIntake({
      kind: 'marketView',
      getMap: () => map,
      setMap: (next) => {
        map = next as Record<string, unknown>;
      },
      currentMarketId: () => watched.conditionId,
      isHidden: () => false,
      now: () => Date.now(),
      setTimer: (run, ms) => setTimeout(run, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      updateMarkets: () => (current, changes) => service.updateMarkets(current, changes),
      pushActions: () => undefined,
      requestRender: () => {
        commits += 1;
      },
      ports: NO_PAGE_PORTS,
    });

    const client = 'ws';
    const { default: Socket } = (await import(/* @vite-ignore */ client)) as { default: SimSocketClass };
    const socket = new Socket(`wss://localhost:${ports.ws}/ws/market`, { ca });
    const laddersOf = () =>
      JSON.stringify(
        (
          (map[watched.conditionId] as { runners: { rawState: Record<string, { back: number; lay: number }> }[] })
            .runners ?? []
        ).map((runner) => Object.entries(runner.rawState).filter(([, cell]) => cell.back !== 0 || cell.lay !== 0)),
      );
    const first = laddersOf();
    try {
      await new Promise<void>((resolve, reject) => {
        socket.once('open', () => {
          socket.send(JSON.stringify({ assets_ids: watched.tokens, custom_feature_enabled: true, type: 'market' }));
          resolve();
        });
        socket.once('error', reject);
      });
      socket.on('message', (data) => intake.addStreamUpdate({ payload: streamLines(String(data)) }));

      // The book fills the ladder; the walk then moves it.
      const seen = new Set<string>();
      const deadline = Date.now() + 15_000;
      while (Date.now() < deadline && seen.size < 3) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        const now = laddersOf();
        if (now !== first) seen.add(now);
      }
      expect(seen.size).toBeGreaterThanOrEqual(2);
      expect(commits).toBeGreaterThan(0);
    } finally {
      socket.close();
      intake.dispose();
    }
  });
});
