import { describe, expect, it } from 'vitest';

import { autoRedeemStateOf } from './auto-redeem';

const WALLET = '0x19E7E376E7C213B7E7e7e46cc70A5dD086DAff2A';
const ours = '0xA1200000000000000000000000000000000000b1';
const other = '0x5555000000000000000000000000000000000001';
const entry = (approved: unknown, spender = other, feature = 'auto-redeem') => ({ feature, approved, spender });
const answer = (contracts: unknown, data: Record<string, unknown> = {}) => ({
  data: { proxy_wallet: WALLET.toLowerCase(), contracts, ...data },
});

describe('auto-redeem state', () => {
  it.each([
    ['two contracts, one approved', answer([entry(true), entry(false)]), 'partial'],
    ['the approved one is ours: only it counts', answer([entry(true, ours), entry(false)]), 'on'],
    ['ours not approved, the other one approved', answer([entry(false, ours), entry(true)]), 'off'],
    ['all approved', answer([entry(true), entry(true)]), 'on'],
    ['none approved', answer([entry(false)]), 'off'],
    [
      'other features and non-boolean approvals are left out',
      answer([entry(true, other, 'x'), entry('yes')]),
      'unknown',
    ],
    ['an empty list', answer([]), 'unknown'],
    ['no list', answer(undefined), 'unknown'],
    ['no data', {}, 'unknown'],
    ['an answer about another wallet', answer([entry(true)], { proxy_wallet: other }), 'unknown'],
  ])('%s', (_name, given, expected) => {
    expect(autoRedeemStateOf(given, WALLET)).toBe(expected);
  });
});
