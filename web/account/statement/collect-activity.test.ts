import { describe, expect, it, vi } from 'vitest';

import { collectActivity, normalizePage, type CollectOptions } from './collect-activity';

/** A page of the service: rows with a cursor and an error flag riding along unenumerated. */
const page = (rows: unknown[], nextCursor: string | null = null, errored = false) => {
  const list = [...rows];
  Object.defineProperty(list, 'nextCursor', { value: nextCursor, enumerable: false });
  if (errored) Object.defineProperty(list, 'errored', { value: true, enumerable: false });
  return list;
};

/** A statement of `total` numbered rows, `per` to a page, cursors "c1", "c2", … */
function statement(total: number, per: number, mode: 'ends' | 'endless' | 'empty-last' = 'ends') {
  const endless = mode === 'endless';
  const calls: (string | undefined)[] = [];
  const fetchPage = async (cursor: string | undefined) => {
    calls.push(cursor);
    const start = cursor ? Number(cursor.slice(1)) * per : 0;
    const rows = Array.from({ length: Math.max(0, Math.min(per, total - start)) }, (_, i) => start + i);
    const more = endless || start + per < total || (mode === 'empty-last' && start < total);
    return page(endless ? [start] : rows, more ? `c${start / per + 1}` : null);
  };
  return { fetchPage, calls };
}

const identity = (row: unknown) => row as number;

describe('collectActivity', () => {
  it.each<[string, Partial<CollectOptions<number>>, string]>([
    ['fetchPage', { fetchPage: undefined }, 'collectActivity: fetchPage must be a function'],
    ['transform', { transform: 'x' as never }, 'collectActivity: transform must be a function'],
    ['maxRows 0', { maxRows: 0 }, 'collectActivity: maxRows must be a positive number or null'],
    ['maxRows Infinity', { maxRows: Infinity }, 'collectActivity: maxRows must be a positive number or null'],
    ['maxRows as text', { maxRows: '5' as never }, 'collectActivity: maxRows must be a positive number or null'],
  ])('refuses a bad %s', async (_, over, message) => {
    await expect(
      collectActivity({ fetchPage: statement(1, 1).fetchPage, transform: identity, ...over }),
    ).rejects.toThrow(message);
  });

  it.each([
    ['the service hands out no further cursor', 120, 'ends', null, undefined, 'exhausted', 120, 3],
    ['an empty page', 100, 'empty-last', null, undefined, 'exhausted', 100, 3],
    [
      'an archived record (the rest of its page is not read)',
      200,
      'ends',
      null,
      (r: number) => r === 73,
      'existing',
      73,
      2,
    ],
    ['the row limit', 10_000, 'ends', 120, undefined, 'depth-limit', 150, 3],
  ] as const)('stops at %s', async (_, total, mode, maxRows, isKnown, reason, collected, pages) => {
    const { fetchPage, calls } = statement(total, 50, mode);
    const onTruncated = vi.fn();
    const onProgress = vi.fn();
    const out = await collectActivity({ fetchPage, transform: identity, isKnown, maxRows, onTruncated, onProgress });
    expect(out).toHaveLength(collected);
    expect(out.slice(0, 3)).toEqual([0, 1, 2]);
    expect(calls).toHaveLength(pages);
    expect(calls[0]).toBeUndefined();
    expect(onProgress).toHaveBeenLastCalledWith(collected);
    if (reason === 'depth-limit') expect(onTruncated).toHaveBeenCalledWith({ collected, pages, reason });
    else expect(onTruncated).not.toHaveBeenCalled();
  });

  it('stops at the page ceiling when the cursor never ends, and says so', async () => {
    const { fetchPage, calls } = statement(0, 1, 'endless');
    const onTruncated = vi.fn();
    const out = await collectActivity({ fetchPage, transform: identity, maxRows: 5050, onTruncated });
    expect(calls).toHaveLength(2000);
    expect(out).toHaveLength(2000);
    expect(onTruncated).toHaveBeenCalledWith({ collected: 2000, pages: 2000, reason: 'ceiling' });
  });

  it('counts scanned rows, not kept ones, against the row limit', async () => {
    const { fetchPage, calls } = statement(10_000, 50);
    const out = await collectActivity({
      fetchPage,
      transform: (r) => ((r as number) % 2 ? null : (r as number)),
      maxRows: 100,
    });
    expect(calls).toHaveLength(2);
    expect(out).toHaveLength(50);
  });

  it.each([
    ['an errored page', page([1], 'c1', true)],
    ['an answer that is no list', { data: [1] }],
    ['nothing at all', undefined],
  ])('throws with the page number on %s', async (_, bad) => {
    const fetchPage = vi
      .fn()
      .mockResolvedValueOnce(page([0], 'c1'))
      .mockResolvedValueOnce(bad);
    await expect(collectActivity({ fetchPage, transform: identity })).rejects.toThrow(
      'collectActivity: statement page 2 failed to load',
    );
  });
});

describe('page normalisation', () => {
  it.each([
    ['a list with its cursor', page([1], 'next'), { rows: [1], nextCursor: 'next', errored: false }],
    ['an empty cursor is none', page([1], ''), { rows: [1], nextCursor: null, errored: false }],
    [
      'an error flag that is not exactly true',
      Object.assign([1], { errored: 1 }),
      { rows: [1], nextCursor: null, errored: false },
    ],
    ['something else', 'rows', { rows: [], nextCursor: null, errored: true }],
  ])('%s', (_, input, expected) => {
    expect(normalizePage(input)).toEqual(expected);
  });
});
