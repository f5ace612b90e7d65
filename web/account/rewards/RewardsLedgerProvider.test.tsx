// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ServicesContext, type ServicesValue } from '../../orders/views/ServicesProvider';
import { CoreContext, type CoreValue } from '../../session/core/CoreProvider';
import { mergeRewardEntries, type RewardEntry } from '../../session/fees/rewards';
import { MainWindowProvider } from '../../shell/main-window';
import type { LedgerCommands, RewardPage } from './ledger-sync';
import { RewardsLedgerProvider, useRewardsLedger, type RewardsLedgerValue } from './RewardsLedgerProvider';

const NOW_S = 1_765_800_000;
const DAY = 86_400;
const W1 = '0x1111111111111111111111111111111111111111';
const W2 = '0x2222222222222222222222222222222222222222';

const row = (timestamp: number, usdcSize = 1, type = 'REWARD', transactionHash = '') => ({
  type,
  usdcSize,
  timestamp,
  transactionHash,
});
const page = (rows: unknown[], nextCursor?: string, errored = false): RewardPage =>
  Object.assign([...rows], nextCursor ? { nextCursor } : {}, errored ? { errored: true } : {});

/** A back end that keeps one ledger per wallet, merged by the entry rules; `failMerges` refuses merges. */
function fakeBackend(stored: Record<string, unknown[]> = {}) {
  const disk = new Map(Object.entries(stored));
  const state = { failMerges: false, failRead: false };
  const commands: LedgerCommands = {
    read: vi.fn(async (wallet: string) => {
      if (state.failRead) throw new Error('read_failed');
      return mergeRewardEntries(disk.get(wallet) ?? [], [], { nowMs: Date.now() });
    }),
    merge: vi.fn(async (wallet: string, entries: RewardEntry[]) => {
      if (state.failMerges) throw new Error('write_failed');
      const merged = mergeRewardEntries(disk.get(wallet) ?? [], entries, { nowMs: Date.now() });
      disk.set(wallet, merged);
      return merged;
    }),
  };
  return { commands, disk, state };
}

type Reader = ReturnType<typeof vi.fn<(q: { start: number; cursor?: string }) => Promise<RewardPage>>>;

function mount(commands: LedgerCommands, getRewardActivity: Reader, wallet: string | null = W1) {
  const seen: RewardsLedgerValue[] = [];
  const Probe = () => (seen.push(useRewardsLedger()), null);
  const tree = (w: string | null) => (
    <MainWindowProvider label="main">
      <CoreContext.Provider value={{ isLoggedIn: w !== null, walletAddress: w } as unknown as CoreValue}>
        <ServicesContext.Provider value={{ accountService: { getRewardActivity } } as unknown as ServicesValue}>
          <RewardsLedgerProvider commands={commands}>
            <Probe />
          </RewardsLedgerProvider>
        </ServicesContext.Provider>
      </CoreContext.Provider>
    </MainWindowProvider>
  );
  const view = render(tree(wallet));
  const latest = () => seen[seen.length - 1]!;
  return {
    seen,
    latest,
    shown: () => {
      const { topUp: _, ...rest } = latest();
      return rest;
    },
    switchTo: (w: string | null) => view.rerender(tree(w)),
  };
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const starts = (reader: Reader) => reader.mock.calls.map(([q]) => q.start);

beforeEach(() => {
  vi.useFakeTimers({ now: NOW_S * 1000 });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete (window as { requestIdleCallback?: unknown }).requestIdleCallback;
});

describe('RewardsLedgerProvider', () => {
  it('without a provider gives the inert value', () => {
    const seen: RewardsLedgerValue[] = [];
    const Probe = () => (seen.push(useRewardsLedger()), null);
    render(<Probe />);
    expect(seen[0]).toMatchObject({ wallet: null, entries: null, isSyncing: false, syncedAt: null, failed: false });
    expect(() => seen[0]!.topUp()).not.toThrow();
  });

  it('for a wallet with nothing stored and no activity: an empty list, synced after one empty page', async () => {
    const { commands } = fakeBackend();
    const reader: Reader = vi.fn(async () => page([]));
    const view = mount(commands, reader, W1.toUpperCase().replace('0X', '0x'));
    expect(view.shown()).toEqual({ wallet: W1, entries: null, isSyncing: false, syncedAt: null, failed: false });
    await advance(4_999);
    expect(reader).not.toHaveBeenCalled();
    await advance(1);
    expect(view.shown()).toEqual({
      wallet: W1,
      entries: [],
      isSyncing: false,
      syncedAt: NOW_S * 1000 + 5000,
      failed: false,
    });
    expect(reader).toHaveBeenCalledTimes(1);
    expect(commands.merge).not.toHaveBeenCalled();
  });

  it.each([
    [
      'the newest stored entry 10 min old: an hour before it',
      [row(NOW_S - 600), row(NOW_S - 900)],
      NOW_S - 600 - 3600,
      2,
    ],
    [
      'only 40-day-old and future entries stored: 30 days back',
      [row(NOW_S - 40 * DAY), row(NOW_S + 2 * DAY)],
      NOW_S + 5 - 30 * DAY,
      0,
    ],
  ])('asks the first page from where the stored ledger ends: %s', async (_, stored, start, kept) => {
    const { commands } = fakeBackend({ [W1]: stored });
    const reader: Reader = vi.fn(async () => page([]));
    const view = mount(commands, reader);
    await advance(5_000);
    expect(starts(reader)).toEqual([start]);
    expect(view.latest().entries).toHaveLength(kept);
  });

  it('stores a millisecond stamp in seconds, keeps the stored copy of a payment and merges only own types', async () => {
    const held = row(NOW_S - 100, 1.0000001, 'MAKER_REBATE', '0xaa');
    const { commands, disk } = fakeBackend({ [W1]: [held] });
    const reader: Reader = vi.fn();
    reader
      .mockResolvedValueOnce(page([{ type: 'TRADE', usdcSize: 5, timestamp: NOW_S }], 'c1'))
      .mockResolvedValueOnce(
        page([
          row(NOW_S - 100, 1.0000002, 'MAKER_REBATE', '0xaa'),
          { ...row(0, 2), timestamp: (NOW_S - 50) * 1000 + 789 },
        ]),
      );
    const view = mount(commands, reader);
    await advance(5_000);
    // The foreign page sent nothing to disk and paging went on with its cursor.
    expect(reader.mock.calls.map(([q]) => q.cursor)).toEqual([undefined, 'c1']);
    expect(commands.merge).toHaveBeenCalledTimes(1);
    expect(view.latest().entries).toEqual([row(NOW_S - 50, 2), held]);
    expect(disk.get(W1)).toEqual(view.latest().entries);
  });

  it('ends as completed at a record older than the start, even with a next cursor', async () => {
    const { commands } = fakeBackend({ [W1]: [row(NOW_S - 600)] });
    const reader: Reader = vi.fn(async () => page([row(NOW_S - 600 - 3601)], 'more'));
    const view = mount(commands, reader);
    await advance(5_000);
    expect(reader).toHaveBeenCalledTimes(1);
    expect(view.latest()).toMatchObject({ failed: false, syncedAt: NOW_S * 1000 + 5000 });
  });

  it('gives a page three attempts 30 s and 120 s apart, syncing meanwhile, then fails keeping what it had', async () => {
    const { commands } = fakeBackend({ [W1]: [row(NOW_S - 600)] });
    const reader: Reader = vi.fn();
    reader.mockResolvedValueOnce(page([], undefined, true)).mockRejectedValue(new Error('down'));
    const view = mount(commands, reader);
    await advance(5_000);
    expect(view.latest()).toMatchObject({ isSyncing: true, entries: [row(NOW_S - 600)] });
    await advance(30_000);
    expect(reader).toHaveBeenCalledTimes(2);
    await advance(119_999);
    expect(view.latest().isSyncing).toBe(true);
    await advance(1);
    expect(reader).toHaveBeenCalledTimes(3);
    expect(view.shown()).toEqual({
      wallet: W1,
      entries: [row(NOW_S - 600)],
      isSyncing: false,
      syncedAt: null,
      failed: true,
    });
  });

  it('fails a run that uses up twenty full pages', async () => {
    const { commands } = fakeBackend();
    let n = 0;
    const reader: Reader = vi.fn(async () => page([row(NOW_S - 10 * DAY + n++)], `c${n}`));
    const view = mount(commands, reader);
    await advance(5_000);
    expect(reader).toHaveBeenCalledTimes(20);
    expect(view.latest()).toMatchObject({ failed: true, syncedAt: null, isSyncing: false });
    expect(view.latest().entries).toHaveLength(20);
  });

  it('lets nothing of a run reach the value once the wallet has changed', async () => {
    const { commands } = fakeBackend();
    let answer!: (p: RewardPage) => void;
    const reader: Reader = vi.fn(() => new Promise<RewardPage>((resolve) => (answer = resolve)));
    const view = mount(commands, reader);
    await advance(5_000);
    view.switchTo(W2);
    await settle();
    const count = view.seen.length;
    answer(page([row(NOW_S - 5)]));
    await settle();
    expect(commands.merge).not.toHaveBeenCalled();
    expect(view.seen.length).toBe(count);
    expect(view.shown()).toEqual({ wallet: W2, entries: null, isSyncing: false, syncedAt: null, failed: false });
    await advance(5_000);
    expect(reader).toHaveBeenCalledTimes(2);
    view.switchTo(null);
    expect(view.shown()).toEqual({ wallet: null, entries: null, isSyncing: false, syncedAt: null, failed: false });
  });

  it('tops up at once before the first start, then not within 60 s of a start nor during a run', async () => {
    const { commands } = fakeBackend();
    let answer: ((p: RewardPage) => void) | null = null;
    const reader: Reader = vi.fn(() => new Promise<RewardPage>((resolve) => (answer = resolve)));
    const view = mount(commands, reader);
    await advance(1_000);
    act(() => view.latest().topUp());
    await settle();
    expect(reader).toHaveBeenCalledTimes(1);
    act(() => view.latest().topUp()); // during the run
    answer!(page([]));
    await settle();
    await advance(10_000); // the cancelled first start never fires
    expect(reader).toHaveBeenCalledTimes(1);
    act(() => view.latest().topUp()); // 10 s after the start
    await settle();
    expect(reader).toHaveBeenCalledTimes(1);
    await advance(49_999);
    act(() => view.latest().topUp());
    await settle();
    expect(reader).toHaveBeenCalledTimes(1);
    await advance(1);
    act(() => view.latest().topUp());
    await settle();
    expect(reader).toHaveBeenCalledTimes(2);
  });

  it('waits for an idle moment after the delay, at most 5 s, where the web view has idle callbacks', async () => {
    const idle = vi.fn(
      (run: () => void, { timeout }: { timeout: number }) => setTimeout(run, timeout) as unknown as number,
    );
    Object.assign(window, { requestIdleCallback: idle, cancelIdleCallback: (id: number) => clearTimeout(id) });
    const { commands } = fakeBackend();
    const reader: Reader = vi.fn(async () => page([]));
    mount(commands, reader);
    await advance(5_000);
    expect(idle).toHaveBeenCalledWith(expect.any(Function), { timeout: 5_000 });
    expect(reader).not.toHaveBeenCalled();
    await advance(5_000);
    expect(reader).toHaveBeenCalledTimes(1);
  });

  it('reads a page again on the next run when its merge failed, and treats a failed read as an empty ledger', async () => {
    const { commands, disk, state } = fakeBackend({ [W1]: [row(NOW_S - 7200)] });
    state.failRead = true;
    state.failMerges = true;
    const reader: Reader = vi.fn(async () => page([row(NOW_S - 60, 3)]));
    const view = mount(commands, reader);
    await advance(5_000);
    expect(starts(reader)).toEqual([NOW_S + 5 - 30 * DAY]);
    // Published, though not on disk.
    expect(view.latest().entries).toEqual([row(NOW_S - 60, 3)]);
    state.failMerges = false;
    await advance(60_000);
    act(() => view.latest().topUp());
    await settle();
    // Still from 30 days back: the back end has confirmed nothing newer.
    expect(starts(reader)[1]).toBe(NOW_S + 65 - 30 * DAY);
    expect(disk.get(W1)).toContainEqual(row(NOW_S - 60, 3));
    await advance(60_000);
    act(() => view.latest().topUp());
    await settle();
    expect(starts(reader)[2]).toBe(NOW_S - 60 - 3600);
  });
});
