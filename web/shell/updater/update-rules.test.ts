import { describe, expect, it } from 'vitest';

import { criticalKey, downloadPercent, feedIsConsistent, firstSeenKey, gradeUpdate } from './update-rules';

function memoryStore(entries: Record<string, string> = {}) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
  };
}

const HOUR = 3_600_000;
const NOW = 1_800_000_000_000;

describe('gradeUpdate', () => {
  it.each([
    [23, 'fresh'],
    [25, 'aged'],
    [73, 'critical'],
  ] as const)('a version first seen %i h ago is %s', (hours, grade) => {
    const store = memoryStore({ [firstSeenKey('2.0.52')]: String(NOW - hours * HOUR) });
    expect(gradeUpdate(store, '2.0.52', NOW)).toBe(grade);
  });

  it('records the first sighting when it is missing or unreadable', () => {
    for (const stored of [undefined, 'yesterday']) {
      const store = memoryStore(stored === undefined ? {} : { [firstSeenKey('2.0.52')]: stored });
      expect(gradeUpdate(store, '2.0.52', NOW)).toBe('fresh');
      expect(store.map.get(firstSeenKey('2.0.52'))).toBe(String(NOW));
    }
  });

  it('stays critical once the feed marked the version, whatever its age', () => {
    const store = memoryStore({ [criticalKey('2.0.52')]: '1', [firstSeenKey('2.0.52')]: String(NOW) });
    expect(gradeUpdate(store, '2.0.52', NOW)).toBe('critical');
  });
});

describe('feedIsConsistent', () => {
  const feed = (url: string) => ({ platforms: { 'linux-x86_64': { url, signature: 's' } } });
  it.each([
    ['the announced version', feed('https://h/repo/releases/download/v2.0.52/app'), true],
    ['without the "v"', feed('https://h/repo/releases/download/2.0.52-beta/app'), true],
    ['a version below the running one', feed('https://h/repo/releases/download/v2.0.50/app'), false],
    ['another version than announced', feed('https://h/repo/releases/download/v2.0.53/app'), false],
    ['an address without a release path', feed('https://h/files/app'), true],
    ['no platforms', {}, true],
    ['an unreadable address', feed('not a url'), true],
  ])('%s', (_name, raw, ok) => {
    expect(feedIsConsistent(raw, '2.0.52', '2.0.51')).toBe(ok);
  });
});

describe('downloadPercent', () => {
  it.each([
    [0, 0, 0],
    [500, 0, 0],
    [1, 3, 33],
    [2, 3, 67],
    [3, 3, 100],
  ])('%i of %i is %i %%', (received, total, percent) => {
    expect(downloadPercent(received, total)).toBe(percent);
  });
});
