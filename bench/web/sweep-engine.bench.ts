// Throughput of the sweep engine on the page's thread: five watched books of
// 50 levels a side with ten own orders each, fed 100,000 level updates, and
// the cost of the raw-line filter against parsing a line.
//
// Run: cd web && npx vitest bench --run --dir ../bench/web
import { bench, describe } from 'vitest';
import { createSweepEngine } from '../../web/orders/sweep/sweep-engine';

const BOOKS = 5;
const LEVELS = 50;
const UPDATES = 100_000;
const MIN_RATE = 50_000;

function setUp() {
  let time = 1_700_000_000_000;
  const engine = createSweepEngine({
    onTrigger: () => undefined,
    now: () => time,
    schedule: () => () => undefined,
  });
  const pairs = Array.from({ length: BOOKS }, (_, i) => ({ yes: `yes-${i}-${'7'.repeat(60)}`, no: `no-${i}-${'3'.repeat(60)}` }));
  engine.setTokens(pairs);
  engine.setWatches(
    pairs.map((p, i) => ({
      tokenId: p.yes,
      bookSide: 'bids' as const,
      orders: Array.from({ length: 10 }, (_, k) => ({ id: `o-${i}-${k}`, price: 0.3 - k * 0.01, shares: 50 })),
    })),
  );
  for (const p of pairs) {
    const bids = Array.from({ length: LEVELS }, (_, k) => ({ price: (0.4 - k * 0.005).toFixed(3), size: '1000' }));
    const asks = Array.from({ length: LEVELS }, (_, k) => ({ price: (0.41 + k * 0.005).toFixed(3), size: '1000' }));
    engine.onBook(p.yes, bids, asks, time);
  }
  const advance = (ms: number) => {
    time += ms;
  };
  return { engine, pairs, advance, now: () => time };
}

function drive(): number {
  const { engine, pairs, advance } = setUp();
  const start = performance.now();
  for (let i = 0; i < UPDATES; i++) {
    const pair = pairs[i % BOOKS]!;
    const k = (i * 7) % LEVELS;
    const price = (0.4 - k * 0.005).toFixed(3);
    const size = String(800 + ((i * 13) % 400));
    engine.onLevel(pair.yes, 'bids', price, size);
    if (i % 10 === 0) advance(1);
  }
  const seconds = (performance.now() - start) / 1000;
  return UPDATES / seconds;
}

describe('sweep engine', () => {
  bench(
    `${UPDATES} level updates over ${BOOKS} watched books`,
    () => {
      const rate = drive();
      console.log(`sweep engine: ${Math.round(rate)} level updates/s (goal ≥ ${MIN_RATE})`);
      if (rate < MIN_RATE) throw new Error(`sweep engine below ${MIN_RATE} updates/s: ${Math.round(rate)}`);
    },
    { iterations: 3, warmupIterations: 1 },
  );

  const { engine, pairs } = setUp();
  const filler = 'x'.repeat(2048);
  const unknownLine = `{"event_type":"price_change","asset_id":"unknown","pad":"${filler}"}`;
  const knownLine = `{"event_type":"price_change","asset_id":"${pairs[0]!.yes}","side":"BUY","price":"0.395","size":"900","timestamp":"1700000000000","pad":"${filler}"}`;

  bench('wants rejects a 2 KB line without a known id', () => {
    engine.wants(unknownLine);
  });

  bench('a 2 KB line parsed and applied', () => {
    if (!engine.wants(knownLine)) return;
    const msg = JSON.parse(knownLine) as { asset_id: string; price: string; size: string; timestamp: string };
    engine.onLevel(msg.asset_id, 'bids', msg.price, msg.size, msg.timestamp);
  });
});
