import { describe, expect, it, vi } from 'vitest';

import { createPriceHistory, historySamples, type HistoryAnswer } from './price-history';

function loader(answers: (HistoryAnswer | Error)[]) {
  const urls: string[] = [];
  const history = createPriceHistory({
    request: (url) => {
      urls.push(url);
      const next = answers.shift() ?? new Error('no answer left');
      return next instanceof Error ? Promise.reject(next) : Promise.resolve(next);
    },
  });
  return { ...history, urls };
}

describe('price history', () => {
  it('asks for a day of 60 s buckets of the token, once per token, sharing a read under way', async () => {
    const h = loader([{ status: 200, data: { data: [{ timestamp: 1_700_000_000, price: 0.5 }] } }]);
    const woken = vi.fn();
    h.subscribePriceHistory(woken);
    const [a, b] = await Promise.all([h.loadPriceHistory('77'), h.loadPriceHistory('77')]);
    expect(a).toBe(b);
    expect(await h.loadPriceHistory('77')).toBe(a);
    expect(h.urls).toHaveLength(1);
    expect(h.urls[0]).toMatch(/\/v2\/prices-history\?tokenId=77&interval=1d&bucketSeconds=60$/);
    expect(a).toEqual([{ t: 1_700_000_000_000, odds: 2, total: 0 }]);
    expect(woken).toHaveBeenCalledTimes(1);
  });

  it('caches a null history as empty at once', async () => {
    const h = loader([{ status: 200, data: { data: null } }]);
    expect(await h.loadPriceHistory('1')).toEqual([]);
    expect(h.cachedPriceHistory('1')).toEqual([]);
    await h.loadPriceHistory('1');
    expect(h.urls).toHaveLength(1);
  });

  it('retries a failed read only when asked, and takes the history as empty after the third failure', async () => {
    const h = loader([{ status: 500, data: {} }, new Error('offline'), { status: 200, data: 'not a history' }]);
    for (let i = 0; i < 2; i++) {
      expect(await h.loadPriceHistory('9')).toEqual([]);
      expect(h.cachedPriceHistory('9')).toBeUndefined();
    }
    expect(await h.loadPriceHistory('9')).toEqual([]);
    expect(h.cachedPriceHistory('9')).toEqual([]);
    await h.loadPriceHistory('9');
    expect(h.urls).toHaveLength(3);
  });
});

describe('historySamples', () => {
  it.each([
    ['seconds', 1_700_000_000, 1_700_000_000_000],
    ['milliseconds', 1_700_000_000_123, 1_700_000_000_123],
  ])('reads stamps in %s', (_, stamp, t) => {
    expect(historySamples([{ t: stamp, p: 0.25 }])).toEqual([{ t, odds: 4, total: 0 }]);
  });

  it('drops prices outside (0, 1), keeps one point per stamp and sorts by time', () => {
    const samples = historySamples([
      { t: 30, p: 0.5 },
      { t: 10, p: 0 },
      { t: 20, p: 1 },
      { t: 10, p: 0.2 },
      { t: 5, p: 1.2 },
      { t: 10, p: 0.25 },
    ]);
    expect(samples.map((s) => [s.t, s.odds])).toEqual([
      [10_000, 4],
      [30_000, 2],
    ]);
  });

  it('keeps 1,500 of 4,000 points, the first and the last among them, evenly spread', () => {
    const points = Array.from({ length: 4_000 }, (_, i) => ({ t: 1_000_000 + i, p: 0.5 }));
    const samples = historySamples(points);
    expect(samples).toHaveLength(1_500);
    expect(samples[0]?.t).toBe(1_000_000_000);
    expect(samples.at(-1)?.t).toBe(1_003_999_000);
    const gaps = samples.slice(1).map((s, i) => s.t - (samples[i]?.t ?? 0));
    expect(Math.max(...gaps) - Math.min(...gaps)).toBeLessThanOrEqual(1_000);
  });
});
