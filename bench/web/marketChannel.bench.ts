// Parse, group and route 1,000 typical market-channel lines (full books and
// price changes over 20 binary markets), one line at a time as the intake
// does. Run: cd web && npx vitest bench --run --dir ../bench/web
// Goal: the whole batch within 8 ms, the intake's slice budget.

import { afterAll, bench, describe } from 'vitest';
import { buildBinaryMarket } from '../../web/streams/catalogue/builders';
import { fixture, yesNo } from '../../web/streams/catalogue/fixtures/markets';
import { groupStreamChanges, routeRunnerChanges } from '../../web/streams/marketChannel';

const MARKETS = 20;
const LINES = 1_000;

const activeMarkets: Record<string, unknown> = {};
for (let m = 0; m < MARKETS; m++) {
  const record = buildBinaryMarket(fixture(`Match ${m}`, []), yesNo(`c${m}`, { question: `Match ${m}` }));
  if (record) activeMarkets[record.marketId] = record;
}

const levels = (from: number, step: number) =>
  Array.from({ length: 12 }, (_, i) => ({ price: (from + step * i).toFixed(2), size: String(100 + i * 7) }));

function lineFor(i: number): string {
  const m = i % MARKETS;
  const token = `c${m}-${i % 2 === 0 ? 'y' : 'n'}`;
  const message =
    i % 5 === 0
      ? { event_type: 'book', market: `c${m}`, asset_id: token, hash: `h${i}`, timestamp: String(1_700_000_000_000 + i), bids: levels(0.3, 0.01), asks: levels(0.55, -0.01) }
      : {
          event_type: 'price_change',
          market: `c${m}`,
          timestamp: String(1_700_000_000_000 + i),
          price_changes: [
            { asset_id: `c${m}-y`, price: String(0.4 + (i % 10) / 100), size: String(i % 300), side: 'BUY', best_bid: '0.45', best_ask: '0.47' },
            { asset_id: `c${m}-n`, price: String(0.5 + (i % 10) / 100), size: String((i * 7) % 300), side: 'SELL', best_bid: '0.53', best_ask: '0.55' },
          ],
        };
  return JSON.stringify({ _channel: 'market', _stream: 'ridivedaza', ...message });
}

const lines = Array.from({ length: LINES }, (_, i) => lineFor(i));
let best = Infinity;

function run(): number {
  let changes = 0;
  for (const streamUpdate of lines) {
    for (const message of groupStreamChanges({ streamUpdate, activeMarkets })) {
      changes += routeRunnerChanges({ market: activeMarkets[message.marketId], updates: message.rc, kind: 'rc' }).length;
    }
  }
  return changes;
}

describe(`parse, group and route ${LINES} lines over ${MARKETS} markets`, () => {
  bench('lines to runner changes', () => {
    const start = performance.now();
    run();
    best = Math.min(best, performance.now() - start);
  }, { warmupIterations: 20, iterations: 50 });
});

afterAll(() => {
  console.log(`${LINES} lines in ${best.toFixed(3)} ms at best (goal < 8 ms)`);
});
