import { describe, expect, it, vi } from 'vitest';
import { historyVerdict } from './history-verdict';
import { gateRestAheadOfLedger, judgeRestEmpty, type ExchangeEvidence, type RestAheadInput } from './inventory-gates';
import type { LedgerEntry } from './ledger-entry';

const NOW = 1_700_000_000_000;
const S = 1_000;
const MIN = 60 * S;

const fill = (side: 'BUY' | 'SELL', size: number, ago: number, over: Partial<LedgerEntry> = {}): LedgerEntry => ({
  tradeId: `${side}-${size}-${ago}`,
  tokenId: 'y',
  side,
  size,
  rawPrice: 0.5,
  ts: NOW - ago,
  lifecycleStatus: 'matched',
  _source: 'ws-user-trade',
  ...over,
});

const net = (fills: readonly LedgerEntry[]) => fills.reduce((s, e) => s + (e.side === 'BUY' ? e.size : -e.size), 0);

function aheadInput(restYes: number, fills: LedgerEntry[], over: Partial<RestAheadInput> = {}): RestAheadInput {
  let running = 0;
  let peak = 0;
  for (const e of fills) peak = Math.max(peak, (running += e.side === 'BUY' ? e.size : -e.size));
  return {
    rest: { yes: restYes, no: 0 },
    ledger: { yes: net(fills), no: 0 },
    history: { yes: historyVerdict({ fills, restShares: restYes, answerAt: NOW, now: NOW }), no: null },
    exchange: { yes: null, no: null },
    entries: { yes: fills, no: [] },
    peak: { yes: peak, no: 0 },
    restKnownEmpty: false,
    now: NOW,
    ...over,
  };
}

describe('the history verdict', () => {
  it.each([
    [
      'a prefix of recent fills reaches REST: behind',
      [fill('BUY', 10, 5 * MIN), fill('BUY', 5, 30 * S)],
      10,
      'explains',
    ],
    ['no prefix reaches REST: ahead', [fill('BUY', 10, 5 * MIN)], 12, 'cannotExplain'],
    ['the history sells more than it bought', [fill('SELL', 5, 5 * MIN), fill('BUY', 10, 30 * S)], 5, 'incomplete'],
    [
      'an old unconfirmed fill would have to be missing from REST',
      [fill('BUY', 10, 10 * MIN), fill('BUY', 5, 5 * MIN)],
      10,
      'neither',
    ],
    [
      'a same-time pair with a REST-read fill, one of them in REST',
      [fill('BUY', 10, 5 * MIN), fill('BUY', 3, 20 * S), fill('BUY', 4, 20 * S, { _source: 'rest-clob-trades' })],
      14,
      'explains',
    ],
  ] as const)('%s', (_name, fills, rest, want) => {
    const v = historyVerdict({ fills, restShares: rest, answerAt: NOW, now: NOW });
    expect({ explains: v.explains, cannotExplain: v.cannotExplain, incomplete: v.incomplete }).toEqual({
      explains: want === 'explains',
      cannotExplain: want === 'cannotExplain',
      incomplete: want === 'incomplete',
    });
  });

  it('only lets SELLs after the answer count for an incomplete history', () => {
    const v = historyVerdict({ fills: [fill('SELL', 5, 10 * S)], restShares: 5, answerAt: NOW - 2 * S, now: NOW });
    expect(v.sellsFromMs).toBe(NOW - 2 * S);
    expect(
      historyVerdict({ fills: [fill('BUY', 5, 10 * S)], restShares: 5, answerAt: NOW, now: NOW }).sellsFromMs,
    ).toBe(-Infinity);
  });

  it('keeps a REST value remembered as unreached ahead even when an untrusted prefix reaches it', () => {
    const fills = [fill('BUY', 10, 10 * MIN), fill('BUY', 5, 5 * MIN)];
    const base = { fills, restShares: 10, answerAt: NOW, now: NOW };
    expect(historyVerdict(base).cannotExplain).toBe(false);
    expect(historyVerdict({ ...base, unreached: { shares: 10, at: NOW - MIN } }).cannotExplain).toBe(true);
  });
});

describe('REST ahead of the ledger', () => {
  it.each([
    [
      'REST 12, ledger 10 after a SELL of 2 a moment ago: the ledger stays',
      12,
      [fill('BUY', 12, 5 * MIN), fill('SELL', 2, 30 * S)],
      false,
    ],
    ['REST 12, ledger 10 and its peak 10: REST is taken', 12, [fill('BUY', 10, 5 * MIN)], true],
    ['REST within a share of the ledger', 10.5, [fill('BUY', 10, 5 * MIN)], false],
  ])('%s', (_name, rest, fills, yieldToRest) => {
    expect(gateRestAheadOfLedger(aheadInput(rest, fills)).yieldToRest).toBe(yieldToRest);
  });

  it('takes the recent SELL as the reason REST is ahead when the history says nothing', () => {
    const fills = [fill('BUY', 12, 5 * MIN), fill('SELL', 2, 30 * S)];
    const input = aheadInput(14, fills, { history: { yes: null, no: null }, peak: { yes: 14, no: 0 } });
    expect(gateRestAheadOfLedger(input).yieldToRest).toBe(false);
    expect(gateRestAheadOfLedger({ ...input, peak: { yes: 12, no: 0 } }).yesGated).toBe(true);
  });

  it.each([
    ['the exchange confirms the side flat', { state: 'confirmed', shares: 0, freshFlat: true }, false, false],
    ['the exchange reading is unknown', { state: 'unknown', shares: null, freshFlat: false }, true, true],
    ['a plain number confirms shares', 12, true, false],
  ] as const)('%s', (_name, exchange, yieldToRest, syncing) => {
    const r = gateRestAheadOfLedger(
      aheadInput(12, [fill('BUY', 10, 5 * MIN)], { exchange: { yes: exchange as ExchangeEvidence, no: null } }),
    );
    expect({ yieldToRest: r.yieldToRest, syncing: r.syncing }).toEqual({ yieldToRest, syncing });
  });

  it('never yields while the last positions read was empty', () => {
    expect(
      gateRestAheadOfLedger(aheadInput(12, [fill('BUY', 10, 5 * MIN)], { restKnownEmpty: true })).yieldToRest,
    ).toBe(false);
  });
});

describe('an empty REST answer', () => {
  const judge = (fills: LedgerEntry[], over: Partial<Parameters<typeof judgeRestEmpty>[0]> = {}) =>
    judgeRestEmpty({
      rest: { yes: 0, no: 0 },
      ledger: { yes: net(fills), no: 0 },
      entries: { yes: fills, no: [] },
      exchange: { yes: null, no: null },
      tokens: { yes: 'y', no: 'n' },
      now: NOW,
      ...over,
    });

  it.each([
    ['REST holds shares', [fill('BUY', 10, 10 * MIN)], { rest: { yes: 3, no: 0 } }, false, 'rest-has-shares'],
    ['the ledger is flat too', [], {}, true, 'ledger-flat-too'],
    ['the ledger has sells', [fill('BUY', 10, 10 * MIN), fill('SELL', 4, 9 * MIN)], {}, false, 'ledger-has-sells'],
    ['the ledger bought 30 s ago', [fill('BUY', 10, 30 * S)], {}, false, 'recent-ledger-entry'],
    ['the market closed', [fill('BUY', 10, 10 * MIN)], { marketClosed: true }, true, 'market-closed'],
    [
      'only stopped sells leave the holding',
      [fill('BUY', 10, 10 * MIN), fill('SELL', 10, 9 * MIN)],
      { ledger: { yes: 10, no: 0 }, fillsLeaveNoHoldingYes: true },
      true,
      'held-only-by-stopped-sells',
    ],
    [
      'the ledger holds dust on each side',
      [fill('BUY', 10, 10 * MIN)],
      { ledger: { yes: 0.008, no: 0.008 } },
      true,
      'ledger-dust',
    ],
    [
      'bought 10 min ago, the exchange confirms 0',
      [fill('BUY', 10, 10 * MIN)],
      { exchange: { yes: 0, no: null } },
      true,
      'exchange-flat',
    ],
    ['bought 10 min ago, nothing says it was closed', [fill('BUY', 10, 10 * MIN)], {}, false, 'no-close-evidence'],
  ] as const)('%s', (_name, fills, over, believe, reason) => {
    expect(judge([...fills], over)).toEqual({ believe, reason });
  });

  it('asks the balance cache to re-read the unconfirmed token on no close evidence', () => {
    const requestReread = vi.fn();
    judge([fill('BUY', 10, 10 * MIN)], { requestReread });
    expect(requestReread.mock.calls).toEqual([['y', 'rest-empty']]);
  });
});
