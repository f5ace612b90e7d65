import { describe, expect, it } from 'vitest';
import type { HeldReading } from './exchange-balance-cache';
import type { RunnerInventory } from './inventory';
import { createMarketInventories, overlaySharesFor, type MarketRunner } from './market-inventories';
import type { PositionOverlay } from './position-overlay';
import { createRunnerInventory } from './runner-inventory';

const T0 = 1_700_000_000_000;

const answer = (yes: number, no = 0, source = 'rest_positions'): PositionOverlay => ({
  yesShares: yes,
  noShares: no,
  avgYesEntry: yes ? 0.4 : 0,
  avgNoEntry: no ? 0.3 : 0,
  realizedPnl: 1.5,
  _source: source,
});

const runner = (
  yes: string,
  no: string,
  position: PositionOverlay | null,
  over: Partial<MarketRunner> = {},
): MarketRunner => ({
  backRoute: { tokenId: yes },
  layRoute: { tokenId: no },
  _userPosition: position,
  activeOrders: { matched: [] },
  ...over,
});

function markets({ restEmpty = false, newest = 0 } = {}) {
  return createMarketInventories({
    calculator: createRunnerInventory({ now: () => T0 }),
    restKnownEmpty: () => restEmpty,
    newestLedgerEntry: () => newest,
    now: () => T0,
  });
}

describe('market inventories', () => {
  it('mirrors a binary runner holding REST yes onto the other runner', () => {
    const out = markets().applyMarketInventories([runner('y', 'n', answer(10)), runner('n', 'y', null)], {
      displayKind: 'binary_two_runner',
    });
    expect(out[1]?.runnerInventory).toMatchObject({ yesShares: 0, noShares: 10, avgNoEntry: 0.4 });
    expect(out[1]?.runnerInventory?._source).toMatch(/mirror/);
  });

  it('zeroes a binary after an empty positions read when the matched bets net out', () => {
    const bets = [
      { tokenId: 'y', rawSide: 'BUY', size: 10, rawPrice: 0.4, timestamp: T0 - 600_000 },
      { tokenId: 'y', rawSide: 'SELL', size: 10, rawPrice: 0.5, timestamp: T0 - 500_000 },
    ];
    const out = markets({ restEmpty: true }).applyMarketInventories(
      [runner('y', 'n', answer(10), { activeOrders: { matched: bets } }), runner('n', 'y', null)],
      { displayKind: 'binary_two_runner' },
    );
    expect(out.map((r) => [r.runnerInventory?.yesShares, r.runnerInventory?._source])).toEqual([
      [0, 'binary_2runner:aggregate:rest-empty'],
      [0, 'binary_2runner:mirror'],
    ]);
    expect(out[0]?.runnerInventory?.realizedPnL).toBeCloseTo(1, 6);
  });

  it.each([
    ['zeroes a multi-runner holding after an empty positions read', 0, 0, 'rest_positions:empty-confirmed'],
    ['keeps one with a ledger entry in the last 60 s', T0 - 30_000, 5, 'rest_positions'],
  ])('%s', (_name, newest, shares, source) => {
    const out = markets({ restEmpty: true, newest }).applyMarketInventories(
      [runner('a', 'na', answer(5)), runner('b', 'nb', null)],
      {},
    );
    expect(out[0]?.runnerInventory).toMatchObject({ yesShares: shares, realizedPnL: 1.5, _source: source });
  });
});

describe('overlay shares a close may use', () => {
  const inv = (over: Record<string, unknown>) => ({ runnerInventory: over as unknown as RunnerInventory });
  const confirmed = (shares: number, rememberedFlat = false): HeldReading => ({
    state: 'confirmed',
    shares: shares as never,
    freshFlat: false,
    rememberedFlat,
  });

  it.each([
    ['q9z9', runner('y', 'n', answer(10)), 'yesShares', { restKnownEmpty: () => true }, 0],
    ['no-overlay', runner('y', 'n', null), 'yesShares', {}, 0],
    ['mirror-source', runner('y', 'n', answer(10, 0, 'rest_positions:mirror')), 'yesShares', {}, 0],
    ['optimistic-source', runner('y', 'n', answer(10, 0, 'ws-optimistic')), 'yesShares', {}, 0],
    ['recent-sell-yes', runner('y', 'n', answer(10), inv({ _restRecentSellTsYes: T0 - 30_000 })), 'yesShares', {}, 0],
    ['recent-sell-no', runner('y', 'n', answer(0, 6), inv({ _restRecentSellTsNo: T0 - 30_000 })), 'noShares', {}, 0],
    ['rest-judged-stale-yes', runner('y', 'n', answer(10), inv({ _restJudgedStaleYes: true })), 'yesShares', {}, 0],
    ['rest-judged-stale-no', runner('y', 'n', answer(0, 6), inv({ _restJudgedStaleNo: true })), 'noShares', {}, 0],
    ['clamped-to-exchange', runner('y', 'n', answer(10)), 'yesShares', { readHeldBalance: () => confirmed(7) }, 7],
    ['overlay-as-is', runner('y', 'n', answer(10), inv({ _restRecentSellTsYes: T0 - 61_000 })), 'yesShares', {}, 10],
  ] as const)('%s', (reason, r, key, deps, shares) => {
    expect(overlaySharesFor(r, key, { now: T0 }, deps)).toEqual({ shares, reason });
  });

  it('does not trust a remembered flat for a close', () => {
    const deps = { readHeldBalance: () => confirmed(0, true) };
    expect(overlaySharesFor(runner('y', 'n', answer(10)), 'yesShares', { now: T0, forClose: true }, deps)).toEqual({
      shares: 10,
      reason: 'overlay-as-is',
    });
  });
});
