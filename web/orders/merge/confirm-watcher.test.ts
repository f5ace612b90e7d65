import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { mergeConfirmWatcher, type BalanceRead, type WatchInput } from './confirm-watcher';

const YES = '71000000000001';
const NO = '71000000000002';
const OWNER = '0x' + 'ab'.repeat(20);

const input = (patch: Partial<WatchInput> = {}): WatchInput => ({
  owner: OWNER,
  wallet: null,
  conditionId: '0x' + '27'.repeat(32),
  tokenIds: [YES, NO],
  amountShares: 1,
  txHash: '0xaaa',
  before: { [YES]: 3.5, [NO]: 3.5 },
  ...patch,
});

function watcher(read: BalanceRead) {
  const appendMergeEntries = vi.fn(() => ({ appended: 2, added: 2, updated: 0 }));
  const readBalances = vi.fn(read);
  const w = mergeConfirmWatcher({ readBalances, appendMergeEntries });
  return { w, readBalances, appendMergeEntries };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});
afterEach(() => {
  vi.useRealTimers();
});

describe('mergeConfirmWatcher', () => {
  it.each([
    ['a fall of 0.995 of each token after a merge of 1 share', 2.505, 2.505, true],
    ['exactly the amount', 2.5, 2.5, true],
    ['a fall of 0.98', 2.52, 2.52, false],
    ['only one token falling', 2.5, 3.5, false],
  ])('%s: confirmed %s', async (_, yesNow, noNow, confirmed) => {
    const t = watcher(async () => ({ [YES]: yesNow, [NO]: noNow }));
    const result = t.w.watch(input({ wallet: '0xwallet' }));
    await vi.runAllTimersAsync();
    if (confirmed) {
      await expect(result).resolves.toEqual({ confirmed: true, reason: 'burn-observed', attempt: 1 });
      expect(t.appendMergeEntries).toHaveBeenCalledWith({
        wallet: '0xwallet',
        conditionId: input().conditionId,
        tokenIds: [YES, NO],
        amountShares: 1,
        txHash: '0xaaa',
        timestamp: 2000,
      });
    } else {
      await expect(result).resolves.toEqual({ confirmed: false, reason: 'gave-up' });
      expect(t.appendMergeEntries).not.toHaveBeenCalled();
    }
    expect(t.w.pendingCount()).toBe(0);
  });

  it('reads at about 2, 7, 17, 37 and 82 s, each wait from the end of the read before, then gives up', async () => {
    const at: number[] = [];
    // Each read takes 100 ms; the next wait starts when it ends.
    const t = watcher(async () => {
      at.push(Date.now());
      await new Promise((r) => setTimeout(r, 100));
      return { [YES]: 2.5, [NO]: 3.5 };
    });
    const result = t.w.watch(input());
    await vi.runAllTimersAsync();
    await expect(result).resolves.toEqual({ confirmed: false, reason: 'gave-up' });
    expect(at).toEqual([2000, 7100, 17_200, 37_300, 82_400]);
  });

  it('gives up after five failing reads, and records the owner when no wallet is given', async () => {
    const failing = watcher(async () => Promise.reject(new Error('no node')));
    const result = failing.w.watch(input());
    await vi.runAllTimersAsync();
    await expect(result).resolves.toEqual({ confirmed: false, reason: 'gave-up' });
    expect(failing.readBalances).toHaveBeenCalledTimes(5);

    const late = watcher(async () => (late.readBalances.mock.calls.length < 3 ? null : { [YES]: 2.5, [NO]: 2.5 }));
    const confirmed = late.w.watch(input());
    await vi.runAllTimersAsync();
    await expect(confirmed).resolves.toMatchObject({ confirmed: true, attempt: 3 });
    expect(late.appendMergeEntries).toHaveBeenCalledWith(expect.objectContaining({ wallet: OWNER }));
  });

  it.each([
    ['no owner', { owner: '' }],
    ['no condition', { conditionId: '' }],
    ['one token', { tokenIds: [YES] }],
    ['the same token twice', { tokenIds: [YES, YES], before: { [YES]: 3 } }],
    ['no hash', { txHash: '' }],
    ['an amount of 0', { amountShares: 0 }],
    ['an amount that is not a number', { amountShares: Number.NaN }],
    ['no figure before for a token', { before: { [YES]: 3.5 } }],
  ])('refuses a watch with %s', async (_, patch) => {
    const t = watcher(async () => ({}));
    await expect(t.w.watch(input(patch as Partial<WatchInput>))).resolves.toEqual({
      confirmed: false,
      reason: 'invalid',
    });
    expect(t.w.pendingCount()).toBe(0);
  });

  it('supersedes a watch of the same hash, and cancels the oldest when a 33rd starts', async () => {
    const t = watcher(async () => ({ [YES]: 3.5, [NO]: 3.5 }));
    const first = t.w.watch(input());
    const second = t.w.watch(input());
    await expect(first).resolves.toEqual({ confirmed: false, reason: 'superseded' });
    const others = Array.from({ length: 31 }, (_, i) => t.w.watch(input({ txHash: `0x${i}` })));
    expect(t.w.pendingCount()).toBe(32);
    const last = t.w.watch(input({ txHash: '0xlast' }));
    await expect(second).resolves.toEqual({ confirmed: false, reason: 'superseded' });
    expect(t.w.pendingCount()).toBe(32);
    t.w.cancelAll();
    expect(t.w.pendingCount()).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
    for (const p of [...others, last]) await expect(p).resolves.toEqual({ confirmed: false, reason: 'superseded' });
    expect(t.readBalances).not.toHaveBeenCalled();
  });

  it('resolves a watch cancelled during its read "superseded", once, and writes no ledger entry', async () => {
    let release: (v: Record<string, number>) => void = () => undefined;
    const t = watcher(() => new Promise((r) => (release = r)));
    const result = t.w.watch(input());
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.readBalances).toHaveBeenCalledTimes(1);
    t.w.cancel('0xaaa', { confirmed: false, reason: 'gave-up' });
    release({ [YES]: 2.5, [NO]: 2.5 });
    await vi.runAllTimersAsync();
    // The cancel's own result is the one the watch gives.
    await expect(result).resolves.toEqual({ confirmed: false, reason: 'gave-up' });
    expect(t.appendMergeEntries).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});
