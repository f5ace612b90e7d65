import { describe, expect, it } from 'vitest';

import {
  analyticsData,
  classifyStatementRow,
  cumulativeSeries,
  customRange,
  dayKeyOf,
  dayStartOf,
  groupByEvent,
  groupByFullMarketName,
  historyStartFor,
  isTradeRow,
  monthGrid,
  monthNet,
  oddsBandOf,
  ODDS_BANDS,
  overviewRows,
  rangeForPreset,
  rangeLabel,
  shownValue,
  signedPnl,
  summarizeOpenPositions,
  summarizePnl,
  toLegacyBetRow,
  toneOf,
  type LegacyBetRow,
} from './computations';
import type { StatementBet } from '../statement/statement-bet';
import { statementRecord } from './test-records';

// A zone with a daylight-saving change (last Sunday of March, 02:00 → 03:00),
// so day bounds, day keys and hour slots are checked on a 23-hour day. Node
// applies a changed TZ at once.
process.env.TZ = 'Europe/Berlin';

const rec = statementRecord;
const buy = (usdcSize: number, extra: Record<string, unknown> = {}, at?: string) =>
  rec({ type: 'TRADE', side: 'BUY', usdcSize, price: 0.5, size: usdcSize * 2, ...extra }, at);
const sell = (usdcSize: number, extra: Record<string, unknown> = {}, at?: string) =>
  rec({ type: 'TRADE', side: 'SELL', usdcSize, price: 0.5, size: usdcSize * 2, ...extra }, at);
const cash = (type: string, usdcSize: number, at?: string) => rec({ type, usdcSize }, at);

describe('rows', () => {
  it.each([
    ['TRADE', 'trade', true],
    ['REDEEM', 'trade', false],
    ['MERGE', 'trade', false],
    ['CONVERSION', 'trade', false],
    ['SPLIT', 'trade', false],
    ['MAKER_REBATE', 'rebate', false],
    ['taker_rebate', 'rebate', false],
    ['REWARD', 'reward', false],
    ['REFERRAL_REWARD', 'reward', false],
    ['YIELD', 'reward', false],
    ['DEPOSIT', 'transfer', false],
    ['WITHDRAWAL', 'transfer', false],
    ['MIGRATION', 'transfer', false],
  ])('%s is a %s row (trade row: %s)', (type, kind, trade) => {
    const row = rec({ type, usdcSize: 3, side: 'BUY', price: 0.5, size: 6 });
    expect(classifyStatementRow(row)).toBe(kind);
    expect(isTradeRow(row)).toBe(trade);
  });

  it('reads rows without an activity record or type by their fields', () => {
    expect(classifyStatementRow(null)).toBeNull();
    const bare = { profitLoss: -4, stake: 4, transactionType: '' };
    expect(classifyStatementRow(bare)).toBe('trade');
    expect(isTradeRow(bare)).toBe(true);
    expect(isTradeRow({ ...bare, stake: 0 })).toBe(false);
    expect(classifyStatementRow({ profitLoss: 2, transactionType: 'MAKER_REBATE' })).toBe('rebate');
  });

  it('counts a split as money paid in, whatever the sign it carries', () => {
    expect(signedPnl(cash('SPLIT', 5))).toBe(-5);
    expect(signedPnl({ profitLoss: -5, raw: { type: 'split' } })).toBe(-5);
    expect(signedPnl({ profitLoss: 'x' })).toBe(0);
  });
});

describe('summarizePnl and the headline figures', () => {
  const zero = { gross: 0, fees: 0, rebates: 0, rewards: 0, net: 0, trades: 0, feesListed: 0, feesNotListed: 0 };
  it.each([
    ['buy 10, sell 12', [buy(10), sell(12)], { ...zero, gross: 2, net: 2, trades: 2, feesNotListed: 2, rows: 2 }],
    ['split +5', [cash('SPLIT', 5)], { ...zero, gross: -5, net: -5, rows: 1 }],
    ['maker rebate 1', [cash('MAKER_REBATE', 1)], { ...zero, rebates: 1, net: 1, rows: 1 }],
    ['reward 2.5', [cash('REWARD', 2.5)], { ...zero, rewards: 2.5, net: 2.5, rows: 1 }],
    ['deposit 100', [cash('DEPOSIT', 100)], { ...zero, rows: 0 }],
    [
      'listed fee 0.3 on a buy of 10',
      [buy(10, { fees_paid: '0.3' })],
      { ...zero, gross: -9.7, fees: 0.3, net: -10, trades: 1, feesListed: 1, rows: 1 },
    ],
    [
      'a maker fill lists a fee of 0',
      [sell(4, { feeRateBps: 100, trader_side: 'MAKER' })],
      { ...zero, gross: 4, net: 4, trades: 1, feesListed: 1, rows: 1 },
    ],
    [
      'decimals add up exactly',
      [sell(0.1), sell(0.2)],
      { ...zero, gross: 0.3, net: 0.3, trades: 2, feesNotListed: 2, rows: 2 },
    ],
  ])('%s', (_, rows, expected) => {
    expect(summarizePnl(rows)).toEqual(expected);
  });

  it('gives stakes and ROI of the trades, ROI 0 without stakes', () => {
    const { kpis } = analyticsData([buy(10), sell(12), cash('MAKER_REBATE', 1)], null, null);
    expect(kpis).toMatchObject({ numberOfBets: 2, totalStakes: 22, totalProfit: 3 });
    expect(kpis.roi).toBeCloseTo((3 / 22) * 100, 10);
    expect(analyticsData([buy(10), sell(12)], null, null).kpis.roi).toBeCloseTo(9.0909, 3);
    expect(analyticsData([cash('REWARD', 1)], null, null).kpis.roi).toBe(0);
  });

  it('counts a repeated record once and keeps the archive order', () => {
    const first = sell(5);
    const data = analyticsData([first, { ...first }, buy(1)], null, null);
    expect(data.filteredBets.map((r) => r.profitLoss)).toEqual([5, -1]);
    expect(data.kpis.numberOfBets).toBe(2);
  });

  it('leaves deposits out of every calendar figure', () => {
    const data = analyticsData([cash('DEPOSIT', 100)], null, null);
    expect(data.dailyPnL.size).toBe(0);
    expect(data.dayOfWeekPnL.every((d) => d.bets === 0 && d.hitRate === 0 && d.roi === 0)).toBe(true);
    expect(data.hourlyPnL.every((h) => h.bets === 0)).toBe(true);
  });
});

describe('day keys and ranges', () => {
  it('reads day keys back as local midnight and refuses anything else', () => {
    expect(dayStartOf('2024-03-31')?.getTime()).toBe(Date.parse('2024-03-30T23:00:00Z'));
    expect(dayStartOf('2024-04-01')?.getTime()).toBe(Date.parse('2024-03-31T22:00:00Z'));
    for (const bad of ['2024-02-30', '2024-5-10', ' 2024-05-10', '2024-05-10T00:00', '', null]) {
      expect(dayStartOf(bad)).toBeNull();
    }
    expect(dayKeyOf('2024-03-31T21:59:59.999Z')).toBe('2024-03-31');
    expect(dayKeyOf('2024-03-31T22:00:00Z')).toBe('2024-04-01');
    expect(dayKeyOf('not a date')).toBeNull();
  });

  it('keeps a day to its last millisecond, also on the short day of the clock change', () => {
    const cases = [
      ['2024-05-10', '2024-05-10T21:59:59.999Z', '2024-05-10T22:00:00.000Z', '2024-05-09T21:59:59.999Z'],
      ['2024-03-31', '2024-03-31T21:59:59.999Z', '2024-03-31T22:00:00.000Z', '2024-03-30T22:59:59.999Z'],
    ];
    for (const [day, lastIn, firstAfter, lastBefore] of cases) {
      const rows = [sell(1, {}, lastIn), sell(2, {}, firstAfter), sell(4, {}, lastBefore)];
      expect(analyticsData(rows, day, day).filteredBets.map((r) => r.profitLoss)).toEqual([1]);
    }
  });

  it('fails a set bound for an unreadable date, and an unreadable bound lets nothing in', () => {
    const broken = { ...sell(1), settledDate: 'soon' };
    expect(analyticsData([broken], '2024-05-01', null).filteredBets).toEqual([]);
    expect(analyticsData([broken], null, null).filteredBets).toHaveLength(1);
    expect(analyticsData([sell(1)], '2024-13-01', null).filteredBets).toEqual([]);
  });

  it.each([
    ['today', '2024-03-01', '2024-03-01'],
    ['last7Days', '2024-02-24', '2024-03-01'],
    ['last30Days', '2024-02-01', '2024-03-01'],
    ['last90Days', '2023-12-03', '2024-03-01'],
  ])('%s on 2024-03-01 runs from %s to %s', (preset, dateFrom, dateTo) => {
    expect(rangeForPreset(preset, new Date(2024, 2, 1, 0, 30))).toEqual({ dateFrom, dateTo });
  });

  it('gives no dates for all time and nothing for custom or unknown presets', () => {
    expect(rangeForPreset('allTime', Date.now())).toEqual({ dateFrom: null, dateTo: null });
    expect(rangeForPreset('custom', Date.now())).toBeNull();
    expect(rangeForPreset('toString', Date.now())).toBeNull();
  });

  it('swaps a custom start after its end and stores empty dates as none', () => {
    expect(customRange('2024-05-10', '2024-05-01')).toEqual({ dateFrom: '2024-05-01', dateTo: '2024-05-10' });
    expect(customRange('', '2024-05-01')).toEqual({ dateFrom: null, dateTo: '2024-05-01' });
  });

  it.each([
    ['custom', '2024-05-01', '2024-05-10', '1 May 2024 – 10 May 2024'],
    ['custom', '2024-05-10', '2024-05-10', '10 May 2024'],
    ['custom', '2024-05-01', null, '1 May 2024 –'],
    ['custom', null, '2024-05-10', '– 10 May 2024'],
    ['custom', null, null, 'All time'],
    ['last7Days', '2024-05-01', '2024-05-07', '7 days'],
  ])('label of %s %s…%s is %s', (preset, from, to, label) => {
    const labels: Record<string, string> = { allTime: 'All time', last7Days: '7 days' };
    expect(rangeLabel(preset, from, to, (p) => labels[p] ?? p, 'en-GB')).toBe(label);
  });
});

describe('breakdowns', () => {
  it.each([
    [1.0, null],
    [1.01, '1.01 - 1.20'],
    [2.0, '1.51 - 2.00'],
    [2.005, '1.51 - 2.00'],
    [2.01, '2.01 - 3.00'],
    [50.01, '50.01+'],
    [1000, '50.01+'],
  ])('odds %s fall in band %s', (odds, range) => {
    const band = oddsBandOf(odds);
    expect(band < 0 ? null : ODDS_BANDS[band]?.range).toBe(range);
  });

  it('builds odds bands in table order, without empty bands or non-trades', () => {
    const rows = [{ ...sell(3), odds: 4 }, { ...buy(2), odds: 1.5 }, { ...buy(1), odds: 4.5 }, cash('REDEEM', 9)];
    expect(analyticsData(rows, null, null).oddsPnL).toEqual([
      {
        range: '1.21 - 1.50',
        bets: 1,
        wins: 0,
        losses: 1,
        winRate: 0,
        profitLoss: -2,
        stakes: 2,
        roi: -100,
        avgOdds: 1.5,
      },
      {
        range: '3.01 - 5.00',
        bets: 2,
        wins: 1,
        losses: 1,
        winRate: 50,
        profitLoss: 2,
        stakes: 4,
        roi: 50,
        avgOdds: 4.25,
      },
    ]);
  });

  it('groups sports by the sport table, markets and selections with the unknown rule', () => {
    const sport = (r: StatementBet, sportId: number, marketName: string, selectionName: string) =>
      ({ ...r, sportId, marketName, selectionName }) as unknown as StatementBet;
    const rows = [
      sport(sell(2), 6423, 'Winner', 'Home'),
      sport(buy(1), 6423, 'Winner', ''),
      sport(cash('REDEEM', 5), 6423, 'Winner', ''),
      sport(buy(1), 6423, 'Totals', 'Over'),
      sport(sell(1), 424242, 'Winner', 'A'),
      buy(7),
    ];
    const data = analyticsData(rows, null, null);
    expect(data.sportsPnL.map((s) => [s.sportId, s.sportName, s.betCount, s.profitLoss])).toEqual([
      [6423, 'American Football', 4, 5],
      [424242, 'Sport 424242', 1, 1],
    ]);
    expect(data.calculateMarketsPnL(6423)?.map((m) => [m.marketName, m.betCount])).toEqual([
      ['Winner', 3],
      ['Totals', 1],
    ]);
    expect(data.calculateMarketsPnL(null)).toBeNull();
    expect(data.calculateTeamsPnL(6423, 'Winner')?.map((t) => [t.teamName, t.betCount, t.profitLoss])).toEqual([
      ['Home', 1, 2],
      ['Unknown', 1, -1],
    ]);
    expect(data.calculateTeamsPnL(6423, '')).toBeNull();
    // Statement records carry no sport.
    expect(analyticsData([buy(1), sell(2)], null, null).sportsPnL).toEqual([]);
  });

  it('narrows the overview to the choice and drops plain cash rows', () => {
    const rows = [
      buy(2, { outcome: 'Yes' }),
      cash('REDEEM', 5),
      cash('MAKER_REBATE', 1),
      { ...buy(3), selectionName: '' },
    ];
    expect(overviewRows(rows).map((r) => r.transactionType)).toEqual(['TRADE', 'TRADE']);
    expect(overviewRows(rows, { selectionName: 'Unknown' })).toHaveLength(1);
  });
});

describe('a week across the clock change', () => {
  // Local (Berlin) times: Sat 30 Mar 23:30, Sun 31 Mar 01:30 (winter time),
  // Sun 31 Mar 03:30 (summer time, an hour later), Sun 31 Mar 23:59:59.999, Mon 1 Apr 00:00.
  const rows = [
    sell(1, {}, '2024-03-30T22:30:00Z'),
    buy(2, {}, '2024-03-31T00:30:00Z'),
    sell(4, {}, '2024-03-31T01:30:00Z'),
    cash('TAKER_REBATE', 0.5, '2024-03-31T21:59:59.999Z'),
    sell(8, {}, '2024-03-31T22:00:00Z'),
    cash('DEPOSIT', 100, '2024-03-31T10:00:00Z'),
  ];

  it('puts each row on its local day, weekday and two-hour slot', () => {
    const data = analyticsData(rows, null, null);
    expect([...data.dailyPnL].map(([day, s]) => [day, s.net, s.rows])).toEqual([
      ['2024-03-30', 1, 1],
      ['2024-03-31', 2.5, 3],
      ['2024-04-01', 8, 1],
    ]);
    const days = Object.fromEntries(data.dayOfWeekPnL.map((d) => [d.day, [d.bets, d.wins, d.losses, d.profitLoss]]));
    expect(days).toMatchObject({
      Saturday: [1, 1, 0, 1],
      Sunday: [3, 2, 1, 2.5],
      Monday: [1, 1, 0, 8],
      Tuesday: [0, 0, 0, 0],
    });
    expect(data.dayOfWeekPnL.map((d) => d.dayIndex)).toEqual([0, 1, 2, 3, 4, 5, 6]);
    const slots = Object.fromEntries(data.hourlyPnL.filter((h) => h.bets > 0).map((h) => [h.timeSlot, h.profitLoss]));
    expect(slots).toEqual({ '22-24': 1.5, '00-02': 6, '02-04': 4 });
    expect(data.hourlyPnL.map((h) => h.hour)).toEqual([0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22]);
    const sunday = data.dayOfWeekPnL[0];
    expect(sunday?.hitRate).toBeCloseTo(200 / 3, 10);
    expect(sunday?.roi).toBeCloseTo((2.5 / 6) * 100, 10);
  });

  it('keeps the daily map whole whatever the range', () => {
    const data = analyticsData(rows, '2024-03-31', '2024-03-31');
    expect(data.filteredBets).toHaveLength(4);
    expect(data.kpis).toMatchObject({ numberOfBets: 2, totalStakes: 6, totalProfit: 2.5 });
    expect(data.dailyPnL.size).toBe(3);
    expect(monthNet(data.dailyPnL, 2024, 3)).toBe(3.5);
    expect(monthNet(data.dailyPnL, 2024, 4)).toBe(8);
    expect(monthNet(data.dailyPnL, 2024, 5)).toBeNull();
  });
});

describe('calendar, tones and history', () => {
  it.each([
    [2024, 9, 6, 6],
    [2024, 4, 0, 5],
    [2021, 2, 0, 4],
    [2024, 3, 4, 5],
  ])('%s-%s starts after %s blanks and spans %s weeks', (year, month, blanks, weeks) => {
    const grid = monthGrid(year, month);
    expect(grid).toHaveLength(weeks);
    expect(grid.every((week) => week.length === 7)).toBe(true);
    expect(grid.flat().indexOf(`${year}-${String(month).padStart(2, '0')}-01`)).toBe(blanks);
  });

  it.each([
    [0.004, 'flat', 0],
    [-0.004, 'flat', 0],
    [0.005, 'pos', 0.005],
    [-2, 'neg', -2],
    [Number.NaN, 'flat', null],
    [null, 'flat', null],
    ['', 'flat', null],
  ])('%s has tone %s', (value, tone, shown) => {
    expect(toneOf(value)).toBe(tone);
    if (typeof shown === 'number') expect(Object.is(shownValue(value as number), shown)).toBe(true);
  });

  it('notes where the history starts only when it does not cover the range', () => {
    const may3 = new Date(2024, 4, 3, 9).getTime();
    const now = new Date(2024, 4, 20).getTime();
    const coverage = { segments: [{ from: may3, to: now }], providerFloorMs: null };
    expect(historyStartFor(coverage, '2024-05-01', now)).toBe(may3);
    expect(historyStartFor(coverage, '2024-05-05', now)).toBeNull();
    expect(historyStartFor(coverage, null, now)).toBe(may3);
    expect(historyStartFor({ segments: [], providerFloorMs: null }, '2024-05-01', now)).toBeNull();
  });

  it('values open positions of a readable answer only', () => {
    const failed = Object.defineProperty([{ size: 1, currentValue: 5 }], 'errored', { value: true });
    expect(summarizeOpenPositions(failed)).toBeNull();
    expect(summarizeOpenPositions(undefined)).toBeNull();
    const list = [
      { size: 2, currentValue: 1.1 },
      { size: '3', currentValue: '2.2' },
      { size: 0, currentValue: 9 },
      null,
    ];
    expect(summarizeOpenPositions(list)).toEqual({ value: 3.3, count: 2 });
  });
});

describe('event lists and the cumulative series', () => {
  const event = (eventId: string, eventName: string, pl: number, at: string) =>
    ({ ...(pl < 0 ? buy(-pl, {}, at) : sell(pl, {}, at)), eventId, eventName }) as unknown as StatementBet;

  it.each([
    ['newest', ['c', 'a', 'b']],
    ['pnl', ['b', 'a', 'c']],
    ['bets', ['a', 'b', 'c']],
  ] as const)('orders events by %s, ties in order of first appearance', (order, ids) => {
    const rows = [
      event('a', 'A', 1, '2024-05-02T10:00:00Z'),
      event('b', 'B', 3, '2024-05-01T10:00:00Z'),
      event('a', 'A', -2, '2024-05-01T08:00:00Z'),
      event('c', 'C', -1, '2024-05-03T10:00:00Z'),
    ];
    const grouped = groupByEvent(rows, order);
    expect(grouped.map((e) => e.eventId)).toEqual(ids);
    expect(grouped.find((e) => e.eventId === 'a')).toMatchObject({ profitLoss: -1, betCount: 2, eventName: 'A' });
  });

  it('falls back to the event name, then to one unknown event', () => {
    const rows = [event('', 'Named', 1, '2024-05-01T00:00:00Z'), event('', '', 2, '2024-05-01T00:00:00Z')];
    expect(groupByEvent(rows, 'bets').map((e) => e.eventName)).toEqual(['Named', '']);
  });

  it('groups legacy rows by full market name, newest group first', () => {
    const rows = [
      { ...sell(2, {}, '2024-05-01T00:00:00Z'), fullMarketName: '', eventName: 'E', marketName: 'M' },
      { ...buy(1, {}, '2024-05-03T00:00:00Z'), fullMarketName: 'Other' },
      { ...buy(0.5, {}, '2024-05-04T00:00:00Z'), fullMarketName: '', eventName: 'E', marketName: 'M' },
    ].map(toLegacyBetRow);
    expect(rows[1]?.legacyData).toMatchObject({ betType: 'B', betSize: 1, avgPrice: 2 });
    const groups = groupByFullMarketName(rows);
    expect(groups.map((g) => [g.id, g.children.length, g.sumAmount, g.sumStakes])).toEqual([
      ['Other', 1, -1, 1],
      ['E / M', 2, 1.5, 2.5],
    ]);
  });

  const legacy = (amount: number, placedDate: string, sumAmount?: number) =>
    ({
      ...toLegacyBetRow(sell(1)),
      amount,
      sumAmount,
      legacyData: { ...toLegacyBetRow(sell(1)).legacyData, placedDate },
    }) as LegacyBetRow & {
      sumAmount?: number;
    };

  it.each([
    ['all above zero', [3, 1], 1],
    ['all at or below zero', [-3, 1], 0],
    ['both sides', [4, -6], 4 / 6],
  ])('splits the colour for %s', (_, amounts, split) => {
    const rows = amounts.map((a, i) => legacy(a, `2024-05-0${i + 1}T00:00:00Z`));
    expect(cumulativeSeries(rows).split).toBeCloseTo(split, 10);
  });

  it('runs oldest first and counts a group by its sum', () => {
    const { points } = cumulativeSeries([
      legacy(1, '2024-05-03T00:00:00Z'),
      legacy(9, '2024-05-01T00:00:00Z', 0.1),
      legacy(0.2, '2024-05-02T00:00:00Z'),
    ]);
    expect(points.map((p) => [p.index, p.amount, p.cumulative])).toEqual([
      [0, 0.1, 0.1],
      [1, 0.2, 0.3],
      [2, 1, 1.3],
    ]);
    expect(cumulativeSeries([]).split).toBe(0);
  });
});
