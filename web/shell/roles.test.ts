import { describe, expect, it } from 'vitest';

import { buildSetting, decodeLabelDots, hasDevelopmentCredentials, windowRoles, type WindowRoles } from './roles';

type Role = 'main' | 'marketView' | 'singleLadder' | 'charts' | 'insight' | 'none';

function roleOf(r: WindowRoles): Role[] {
  const out: Role[] = [];
  if (r.isMainWindow) out.push('main');
  if (r.isMarketUndockWindow) out.push('marketView');
  if (r.isSingleLadderWindow) out.push('singleLadder');
  if (r.isChartsWindow) out.push('charts');
  if (r.isInsightWindow) out.push('insight');
  return out.length ? out : ['none'];
}

describe('windowRoles', () => {
  it.each<[string, Role]>([
    ['main', 'main'],
    ['main2', 'none'],
    ['1__dot__23:::marketView', 'marketView'],
    ['0xabc:::marketView', 'marketView'],
    ['1__dot__23::::445566', 'singleLadder'],
    ['1__dot__23::::marketChartsView::::445566', 'charts'],
    ['1__dot__23::::marketInsightView::::all', 'insight'],
    ['1__dot__23::::marketInsightView::::445566', 'insight'],
    // A runner id that happens to read "marketView" is still a single ladder.
    ['1__dot__23::::marketView', 'singleLadder'],
    ['1__dot__23:::other', 'none'],
    ['radar-1__dot__23', 'none'],
    ['', 'none'],
  ])('%j is %s', (label, role) => {
    expect(roleOf(windowRoles(label))).toEqual([role]);
  });
});

describe('decodeLabelDots', () => {
  it.each([
    ['1__dot__2345__dot__6:::marketView', '1.2345.6:::marketView'],
    ['plain', 'plain'],
    ['__dot____dot__', '..'],
    ['_dot_', '_dot_'],
  ])('%j → %j', (label, decoded) => expect(decodeLabelDots(label)).toBe(decoded));
});

describe('build settings', () => {
  it('are all off but merging, and fall back to the default for unknown names', () => {
    expect(buildSetting('BROWSER_BUILD', true)).toBe(false);
    expect(buildSetting('MERGE_ENABLED', false)).toBe(true);
    expect(buildSetting('RIDI_BUILDER_CODE', 'x')).toBe('');
    expect(buildSetting('NO_SUCH_SETTING', 'fallback')).toBe('fallback');
    expect(buildSetting('toString', 'fallback')).toBe('fallback');
  });

  it('carry no wallet credentials; all three parts are needed', () => {
    expect(hasDevelopmentCredentials()).toBe(false);
    expect(hasDevelopmentCredentials({ signatureType: '1', privateKey: 'k', address: '' })).toBe(false);
    expect(hasDevelopmentCredentials({ signatureType: '1', privateKey: 'k', address: 'a' })).toBe(true);
  });
});
