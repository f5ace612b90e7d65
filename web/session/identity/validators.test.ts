import { describe, expect, it } from 'vitest';

import { validateEmail, validateNickname } from './validators';

describe('validateNickname', () => {
  it.each([
    [' Bob-1 ', { ok: true, value: 'bob-1' }],
    ['', { ok: false, code: 'invalid_nickname', message: 'Pick a nickname.' }],
    ['ab', { ok: false, code: 'invalid_nickname', message: 'At least 3 characters.' }],
    ['a'.repeat(33), { ok: false, code: 'invalid_nickname', message: 'At most 32 characters.' }],
    ['bob_1', { ok: false, code: 'invalid_nickname', message: 'Only lowercase letters, digits and hyphens.' }],
    ['Zentavrill', { ok: false, code: 'reserved_nickname', message: 'That nickname is reserved.' }],
    ['a'.repeat(32), { ok: true, value: 'a'.repeat(32) }],
  ])('%j', (input, expected) => {
    expect(validateNickname(input)).toEqual(expected);
  });
});

describe('validateEmail', () => {
  it.each([
    [' Trader@Example.TEST ', 'ok'],
    ['', 'empty'],
    [`${'a'.repeat(250)}@b.co`, 'tooLong'],
    ['a b@c.co', 'space'],
    ['ä@b.co', 'ascii'],
    ['.a@b.co', 'localDot'],
    ['a.@b.co', 'localDot'],
    ['a..b@c.co', 'localDot'],
    ['a@@b.co', 'shape'],
    ['@b.co', 'shape'],
    ['ab.co', 'shape'],
    ['a@', 'shape'],
    ['a@b', 'domain'],
    ['a@.b.co', 'domain'],
    ['a@b..co', 'domain'],
    // the order decides: a space is named before the missing at sign
    ['a b', 'space'],
  ])('%j → %s', (input, hint) => {
    const result = validateEmail(input);
    if (hint === 'ok') {
      expect(result).toEqual({ ok: true, value: 'trader@example.test' });
    } else {
      expect(result).toMatchObject({ ok: false, code: 'invalid_email', hint });
    }
  });
});
