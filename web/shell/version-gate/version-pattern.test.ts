import { describe, expect, it } from 'vitest';

import { isVersionBlocked, matchesPattern, platformKey, platformPatterns } from './version-pattern';

describe('matchesPattern with the running version 2.0.51', () => {
  it.each([
    ['2.0.51', true],
    ['==2.0.51', true],
    ['<2.0.52', true],
    ['>=2.1.0', false],
    ['>2.0.50', true],
    ['<=2.0.50', false],
    ['2.0.*', true],
    ['2.0.5*', true],
    ['2.1.*', false],
    ['2.0', false], // the missing third part leaves it undecided
    ['<2.1', true], // decided at the second part
    ['*', true],
    ['*.*', true],
    ['*.*.*', true],
  ])('%s → %s', (pattern, matches) => {
    expect(matchesPattern('2.0.51', pattern)).toBe(matches);
  });

  it.each(['!=2.0.52', '=2.0.51', '!2.0.51'])('%s ends the check', (pattern) => {
    expect(() => matchesPattern('2.0.51', pattern)).toThrow(/^Unsupported operator: /);
  });
});

describe('the list', () => {
  const list = {
    platforms: {
      linux: [' 2.0.* ', { version: '>=3.0.0' }, 'two', { version: 5 }, null, '<<<2.0.0', '2.0.51.1'],
      windows: ['2.0.51'],
    },
  };

  it('keeps the entries of the running platform that read as patterns', () => {
    expect(platformPatterns(list, 'linux')).toEqual(['2.0.*', '>=3.0.0']);
    expect(platformPatterns(list, 'macOs')).toEqual([]);
    expect(platformPatterns({ platforms: 'no' }, 'linux')).toEqual([]);
  });

  it('stops at an unsupported operator even when a later entry would match', () => {
    expect(() => isVersionBlocked('2.0.51', ['!=2.0.52', '2.0.51'])).toThrow('Unsupported operator: !=');
    expect(isVersionBlocked('2.0.51', ['2.1.0', '2.0.51'])).toBe(true);
  });

  it('names a key for the three operating systems', () => {
    expect(['Windows_NT', 'Darwin', 'linux', 'Haiku'].map(platformKey)).toEqual(['windows', 'macOs', 'linux', null]);
  });
});
