import { describe, expect, it } from 'vitest';

import { periodBounds } from '../catalogue';
import { scriptedGamma } from '../up-down/fixtures';
import { targetEvent } from './fixtures';
import { createTargetReader, PERIOD_FRESH_MS } from './read';

// Wednesday 4 March 2026, noon in New York: the week of March 2-8.
const NOW = Date.UTC(2026, 2, 4, 17);
const WEEK = periodBounds('1w', NOW);
const YEAR = periodBounds('1y', NOW);
const LAST_WEEK = periodBounds('1w', NOW - 7 * 86_400_000);

function setup(listed: unknown[], series: unknown[] = []) {
  let now = NOW;
  const gamma = scriptedGamma(
    () => listed,
    () => series,
  );
  const reader = createTargetReader({ ...gamma, now: () => now });
  return { gamma, reader, at: (ms: number) => void (now = ms) };
}

const slugOf = (e: unknown) => (e as { slug?: string } | undefined)?.slug;

describe('reading a period', () => {
  it('reads every slug at once, then the missing coins through their series, picking the right week', async () => {
    const { gamma, reader } = setup(
      [targetEvent('btc', '1w', WEEK), targetEvent('eth', '1w', WEEK, { end: WEEK.end + 86_400_000 })],
      [
        // eth: last week's event and a V2 copy are passed over for the non-V2 event of this week.
        targetEvent('eth', '1w', WEEK, { slug: 'eth-old', title: 'Ethereum February 23-March 1' }),
        targetEvent('eth', '1w', WEEK, { slug: 'eth-v2', title: 'Ethereum March 2-8', version: 'v2' }),
        targetEvent('eth', '1w', WEEK, { slug: 'eth-week', title: 'Ethereum March 2-8' }),
        // sol: only V2, which is then taken; xrp: only a wrongly titled one, so none.
        targetEvent('sol', '1w', WEEK, { slug: 'sol-v2', title: 'Solana March 2-8', version: 'v2' }),
        targetEvent('xrp', '1w', WEEK, { slug: 'xrp-old', title: 'XRP February 23-March 1' }),
      ],
    );
    const result = await reader.read('1w', WEEK);
    expect(result.failed).toBe(false);
    expect(Object.fromEntries(Object.entries(result.events).map(([k, e]) => [k, slugOf(e)]))).toEqual({
      btc: 'what-price-will-bitcoin-hit-march-2-8-2026',
      eth: 'eth-week',
      sol: 'sol-v2',
    });
    expect(gamma.slugReads).toHaveLength(1);
    expect(gamma.slugReads[0]).toContain('what-price-will-ethereum-hit-march-2-8-2026');
    expect(gamma.seriesReads).toHaveLength(1);
    expect(gamma.seriesReads[0]).toMatchObject({
      seriesSlugs: ['ethereum-hit-price-weekly', 'solana-hit-price-weekly', 'xrp-hit-price-weekly'],
      endDateMin: new Date(WEEK.end - 10_800_000).toISOString(),
      endDateMax: new Date(WEEK.end + 10_800_000).toISOString(),
      limit: 12,
    });
  });

  it('finds Zcash for the year by its slug alone, reading no series for it', async () => {
    const { gamma, reader } = setup([targetEvent('zec', '1y', YEAR, { title: 'Zcash price targets' })]);
    const result = await reader.read('1y', YEAR);
    expect(slugOf(result.events.zec)).toBe('what-price-will-zcash-hit-before-2027');
    expect(gamma.slugReads[0]).toContain('what-price-will-zcash-hit-before-2027');
    expect(gamma.seriesReads[0]?.seriesSlugs).not.toContain('');
    expect(gamma.seriesReads[0]?.limit).toBe(28);
  });

  it('keeps a good read five minutes, never past the period, and shares a running one', async () => {
    const { gamma, reader, at } = setup([targetEvent('btc', '1w', WEEK)]);
    const [a, b] = await Promise.all([reader.read('1w', WEEK), reader.read('1w', WEEK)]);
    expect(a).toBe(b);
    expect(gamma.slugReads).toHaveLength(1);
    expect(Object.keys(reader.cached('1w', WEEK)?.events ?? {})).toEqual(['btc']);
    at(NOW + PERIOD_FRESH_MS - 1);
    expect(reader.cached('1w', WEEK)).not.toBeNull();
    at(NOW + PERIOD_FRESH_MS);
    expect(reader.cached('1w', WEEK)).toBeNull();

    // Near the end of the week the entry lasts only until the week ends.
    at(WEEK.end - 60_000);
    await reader.read('1w', WEEK);
    at(WEEK.end);
    expect(reader.cached('1w', WEEK)).toBeNull();
    expect(reader.cached('1w', LAST_WEEK)).toBeNull();
  });

  it('marks a failed slug read failed, reads no series and keeps nothing', async () => {
    const { gamma, reader } = setup([targetEvent('btc', '1w', WEEK)]);
    gamma.failSlugReads(true);
    expect(await reader.read('1w', WEEK)).toMatchObject({ failed: true, events: {} });
    expect(gamma.seriesReads).toHaveLength(0);
    expect(reader.cached('1w', WEEK)).toBeNull();
  });

  it('counts a read that throws as failed', async () => {
    const { gamma } = setup([]);
    const broken = createTargetReader({
      ...gamma,
      readEventsBySlug: () => Promise.reject(new Error('boom')),
      now: () => NOW,
    });
    expect(await broken.read('1w', WEEK)).toMatchObject({ failed: true, events: {} });
  });

  it('slims the events it keeps', async () => {
    const big = { ...targetEvent('btc', '1w', WEEK), description: 'x'.repeat(10_000) };
    const { reader } = setup([big]);
    const result = await reader.read('1w', WEEK);
    expect(result.events.btc).not.toHaveProperty('description');
    expect((result.events.btc as { markets: unknown[] }).markets).toHaveLength(2);
  });
});
