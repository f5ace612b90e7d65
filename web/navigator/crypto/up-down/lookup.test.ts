import { describe, expect, it } from 'vitest';

import { windowBounds } from '../catalogue';
import { upDownEvent, scriptedGamma } from './fixtures';
import { coinsOfWindow, createUpDownLookup } from './lookup';

const T0 = Date.UTC(2026, 11, 1, 15, 3, 0); // 3 minutes into a quarter hour
const Q = windowBounds('15m', T0);
const LATER = { start: Q.start + 60_000, end: Q.end + 60_000 };

function setup(listed: unknown[], series: unknown[] = []) {
  let now = T0;
  const gamma = scriptedGamma(
    () => listed,
    () => series,
  );
  const lookup = createUpDownLookup({ ...gamma, now: () => now });
  return { gamma, lookup, at: (ms: number) => void (now = ms) };
}

const allBut = (...left: string[]) =>
  coinsOfWindow('15m')
    .filter((c) => !left.includes(c.id))
    .map((c) => upDownEvent(c.id, '15m', Q));

describe('up/down event lookup', () => {
  it('reads slugs, then the missing coins through their series, choosing the right event', async () => {
    const ethListed = upDownEvent('eth', '15m', Q, { slug: 'eth-updown-15m-relisted' });
    const series = [
      // sol: a V2 event and a non-V2 one; the non-V2 one wins though it starts earlier.
      upDownEvent('sol', '15m', Q, { slug: 'sol-a', version: 'v2', span: LATER }),
      upDownEvent('sol', '15m', Q, { slug: 'sol-b' }),
      // xrp: of two fitting events, the later start; one that misses the midpoint is left out.
      upDownEvent('xrp', '15m', Q, { slug: 'xrp-a' }),
      upDownEvent('xrp', '15m', Q, { slug: 'xrp-b', span: LATER }),
      upDownEvent('xrp', '15m', Q, { slug: 'xrp-c', span: { start: Q.end, end: Q.end + 900_000 } }),
      // eth: a relisted duplicate of a listed event is left out, the original taken.
      upDownEvent('eth', '15m', Q, { slug: 'ridiv2-eth-x', span: LATER }),
      upDownEvent('eth', '15m', Q, { slug: 'eth-x' }),
    ];
    const { gamma, lookup } = setup([...allBut('sol', 'xrp', 'eth'), ethListed], series);
    const result = await lookup.lookup('15m', Q);

    expect(result.failed).toBe(false);
    expect(gamma.slugReads).toHaveLength(1);
    expect(gamma.slugReads[0]).toHaveLength(coinsOfWindow('15m').length);
    expect(gamma.seriesReads).toEqual([
      expect.objectContaining({
        seriesSlugs: ['eth-up-or-down-15m', 'sol-up-or-down-15m', 'xrp-up-or-down-15m'],
        endDateMin: new Date(Q.start + 450_000).toISOString(),
        endDateMax: new Date(Q.end + 450_000).toISOString(),
        limit: 20,
      }),
    ]);
    const slugs = Object.fromEntries(
      Object.entries(result.events).map(([id, e]) => [id, (e as { slug: string }).slug]),
    );
    expect(slugs).toMatchObject({ btc: 'btc-updown-15m-' + Q.start / 1000, sol: 'sol-b', xrp: 'xrp-b', eth: 'eth-x' });

    // A second lookup is answered by the cache.
    await lookup.lookup('15m', Q);
    expect(gamma.slugReads).toHaveLength(1);
    expect(lookup.cached('15m', Q)).toEqual(result.events);
  });

  it('re-asks for a coin that was not listed after at most a minute', async () => {
    const listed = allBut('doge');
    const { gamma, lookup, at } = setup(listed);
    expect(Object.keys((await lookup.lookup('15m', Q)).events)).not.toContain('doge');
    expect(gamma.seriesReads).toHaveLength(1);

    at(T0 + 59_000);
    await lookup.lookup('15m', Q);
    expect(gamma.slugReads).toHaveLength(1);

    at(T0 + 60_000);
    listed.push(upDownEvent('doge', '15m', Q));
    const again = await lookup.lookup('15m', Q);
    expect(gamma.slugReads.at(-1)).toEqual([`doge-updown-15m-${Q.start / 1000}`]);
    expect(again.events.doge).toBeDefined();
  });

  it('keeps a future window negative only until it starts', async () => {
    const next = { start: Q.end, end: Q.end + 900_000 };
    const { gamma, lookup, at } = setup([]);
    at(Q.end - 20_000);
    await lookup.lookup('15m', next);
    at(Q.end);
    await lookup.lookup('15m', next);
    expect(gamma.slugReads).toHaveLength(2);
  });

  it('marks a failed read, reads no series and caches nothing negative', async () => {
    const { gamma, lookup } = setup(allBut());
    gamma.failSlugReads(true);
    expect(await lookup.lookup('15m', Q)).toEqual({ events: {}, failed: true });
    expect(gamma.seriesReads).toHaveLength(0);
    expect(lookup.cached('15m', Q)).toBeNull();
    gamma.failSlugReads(false);
    expect(Object.keys((await lookup.lookup('15m', Q)).events)).toHaveLength(coinsOfWindow('15m').length);
  });

  it('shares one read between concurrent callers unless one forces it', async () => {
    const { gamma, lookup } = setup(allBut());
    const [a, b] = await Promise.all([lookup.lookup('15m', Q), lookup.lookup('15m', Q)]);
    expect(a).toBe(b);
    expect(gamma.slugReads).toHaveLength(1);
    await lookup.lookup('15m', Q, true);
    expect(gamma.slugReads).toHaveLength(2);
  });
});
