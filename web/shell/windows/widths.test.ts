import { describe, expect, it, vi } from 'vitest';

import {
  activeLadderColumnCount,
  dynamicLadderWindowWidth,
  fitWidthChange,
  ladderStripGeometry,
  ladderWindowWidth,
  minDynamicRunnerWidth,
  runnerWidthForWindow,
  singleLadderWidth,
  singleLadderWindowWidth,
  storeDynamicRunnerWidth,
  storedDynamicRunnerWidth,
} from './widths';

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
  };
}

describe('market window widths', () => {
  it.each([
    // rowWidth, runners, columns, window width
    [3, 3, 5, 770],
    [1, 1, 5, 240],
    [10, 1, 6, 502],
    [99, 2, 5, 516], // an unknown row width counts as 3
    [3, 0, 5, 262], // at least one runner
    [3, 2, 0, 516], // a column count below 1 counts as 5
  ])('row width %s, %s runners, %s columns: %s', (rowWidth, runnerCount, columns, width) => {
    expect(ladderWindowWidth(rowWidth, runnerCount, columns)).toBe(width);
  });

  it('sizes one ladder and the single-ladder window with its minimum', () => {
    expect(singleLadderWidth(3, 5)).toBe(250);
    expect(singleLadderWidth(1, 1)).toBe(52);
    expect(singleLadderWindowWidth(1, 1)).toBe(240);
    expect(singleLadderWindowWidth(10, 6)).toBe(498);
  });

  it.each([
    [undefined, 5],
    [{ ladderColumns: { active: [] } }, 5],
    [{ ladderColumns: { active: ['sell', 'buy', 'center'] } }, 3],
    [{ ladderColumns: { active: ['history', 'pnl', 'lay', 'center', 'back', 'traded', 'volume'] } }, 6],
    [{ ladderColumns: { active: ['volume', 7] } }, 5],
  ])('counts the active columns of %j as %s', (settings, count) => {
    expect(activeLadderColumnCount(settings)).toBe(count);
  });

  it('derives the dynamic widths and the split of a strip', () => {
    expect(dynamicLadderWindowWidth(250.4, 3)).toBe(771);
    expect(dynamicLadderWindowWidth(10, 1)).toBe(240);
    expect(minDynamicRunnerWidth(5)).toBe(150);
    expect(runnerWidthForWindow({ windowWidth: 770, runnerCount: 3 })).toBe(250);
    expect(runnerWidthForWindow({ windowWidth: 10, runnerCount: 2 })).toBe(0);
    expect(ladderStripGeometry({ availableWidth: 508, runnerCount: 2, activeColumns: 5 })).toEqual({
      runnerWidth: 252,
      cellWidth: 48.4,
      contentWidth: 242,
      minimapWidth: 8,
      totalRunnerGap: 4,
    });
    expect(ladderStripGeometry({ availableWidth: 2, runnerCount: 3 }).contentWidth).toBe(0);
  });

  it('widens inside the work area, moving left but never past its edge', () => {
    const workArea = { x: 100, width: 1000 };
    expect(fitWidthChange({ outerWidth: 500, x: 200, delta: 100, workArea })).toEqual({ innerWidth: 600, x: 200 });
    expect(fitWidthChange({ outerWidth: 500, x: 700, delta: 100, chrome: 10, workArea })).toEqual({
      innerWidth: 590,
      x: 500,
    });
    expect(fitWidthChange({ outerWidth: 900, x: 300, delta: 400, workArea })).toEqual({ innerWidth: 1000, x: 100 });
    expect(fitWidthChange({ outerWidth: 300, x: 0, delta: -200, chrome: 10, minInner: 240 })).toEqual({
      innerWidth: 240,
      x: 0,
    });
  });
});

describe('remembered dynamic ladder width', () => {
  it('reads a sport of its own, else the common value, positive numbers only', () => {
    const storage = memoryStorage({
      marketDynamicLadderRunnerWidth: '180',
      'marketDynamicLadderRunnerWidth:soccer': '210',
      'marketDynamicLadderRunnerWidth:tennis': '-4',
    });
    expect(storedDynamicRunnerWidth(' Soccer ', storage)).toBe(210);
    expect(storedDynamicRunnerWidth('tennis', storage)).toBe(180);
    expect(storedDynamicRunnerWidth(null, storage)).toBe(180);
    expect(storedDynamicRunnerWidth(null, memoryStorage({ marketDynamicLadderRunnerWidth: '"wide"' }))).toBeNull();
  });

  it('announces a write with no origin and ignores bad widths and storage failures', () => {
    const storage = memoryStorage();
    const emit = vi.fn(() => Promise.resolve());
    storeDynamicRunnerWidth(200, 'Soccer', { storage, emit });
    expect(storage.items.get('marketDynamicLadderRunnerWidth:soccer')).toBe('200');
    expect(emit).toHaveBeenCalledWith('local-storage-update', {
      key: 'marketDynamicLadderRunnerWidth:soccer',
      value: 200,
    });
    storeDynamicRunnerWidth(Number.NaN, null, { storage, emit });
    storeDynamicRunnerWidth(0, null, { storage, emit });
    expect(emit).toHaveBeenCalledTimes(1);
    const broken = {
      getItem: () => null,
      setItem: () => {
        throw new Error('full');
      },
    };
    expect(() => storeDynamicRunnerWidth(200, null, { storage: broken, emit })).not.toThrow();
  });
});
