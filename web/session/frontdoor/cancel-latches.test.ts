import { describe, expect, it } from 'vitest';
import { createCancelLatches } from './cancel-latches';

function latches() {
  const clock = { t: 1_000_000 };
  return { clock, l: createCancelLatches({ now: () => clock.t }) };
}

describe('cancel latches', () => {
  it.each([
    [44_900, true],
    [46_000, false],
  ])('a requested cancel %s ms old counts: %s', (age, expected) => {
    const { clock, l } = latches();
    l.noteCancelRequested(' 0xabc ');
    l.noteMarketCancel('token-1');
    clock.t += age;
    expect([l.isOwnCancelled('0xabc'), l.wasCancelledRecently('token-1')]).toEqual([expected, expected]);
    clock.t -= age;
    // a stale entry was removed when read, so going back in time does not revive it
    expect(l.isOwnCancelled('0xabc')).toBe(expected);
  });

  it('keeps a confirmed id until 4,000 newer ids are confirmed; re-confirming makes it newest', () => {
    const { l } = latches();
    l.noteCancelConfirmed('first');
    l.noteCancelConfirmed('moved');
    for (let i = 0; i < 3_998; i += 1) l.noteCancelConfirmed(`o${i}`);
    l.noteCancelConfirmed('moved');
    expect([l.isOwnCancelled('first'), l.isCancelConfirmed('moved')]).toEqual([true, true]);
    l.noteCancelConfirmed('o-last');
    expect([l.isOwnCancelled('first'), l.isCancelConfirmed('moved'), l.isCancelConfirmed('o0')]).toEqual([
      false,
      true,
      true,
    ]);
  });

  it('confirms past a requested mark, forgets both, ignores empty keys and clears at sign-out', () => {
    const { clock, l } = latches();
    l.noteCancelRequested('a');
    l.noteCancelConfirmed('a');
    clock.t += 60_000;
    expect(l.isOwnCancelled('a')).toBe(true);
    l.forgetCancel('a');
    expect(l.isOwnCancelled('a')).toBe(false);

    l.noteCancelRequested('  ');
    l.noteMarketCancel('');
    expect([l.isOwnCancelled(''), l.wasCancelledRecently(' ')]).toEqual([false, false]);

    l.noteCancelConfirmed('b');
    l.noteMarketCancel('m');
    l.clearCancelLatches();
    expect([l.isCancelConfirmed('b'), l.wasCancelledRecently('m')]).toEqual([false, false]);
  });
});
