import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { parseSellReject, POSITION_FULLY_RESERVED, refusalFigures } from './sell-refusals';
import { HANG } from './test-support/fake-clob';
import { layer, order, restingClob, settle, TOKEN } from './test-support/order-layer';

const M = 1_000_000;
const refusal = (balance: number, amount: number, active?: number, matched?: number) =>
  new Error(
    `not enough balance: the balance is not enough -> balance: ${balance * M}, order amount: ${amount * M}` +
      (active === undefined ? '' : `, sum of active orders: ${active * M}`) +
      (matched === undefined ? '' : `, sum of matched orders: ${matched * M}`),
  );

describe('parseSellReject', () => {
  it.each([
    {
      text: 'the balance is not enough -> balance: 20000000, order amount: 20000000, sum of active orders: 12500000',
      parsed: { balance: 20, orderAmount: 20, active: 12.5, matched: 0, free: 7.5 },
    },
    {
      text: 'BALANCE: 5000000, Order Amount Requested: 8000000, sum of matched orders: 6000000',
      parsed: { balance: 5, orderAmount: 8, active: 0, matched: 6, free: 0 },
    },
    { text: 'the balance is not enough -> balance: 12000000', parsed: null },
    { text: 'order amount: 12000000', parsed: null },
    { text: 'balance: -5000000, order amount: 12000000', parsed: null },
    { text: 'balance: 12.5, order amount: 12000000', parsed: null },
    { text: 'balance: 0x10, order amount: 12000000', parsed: null },
    { text: 'balance: , order amount: 12000000', parsed: null },
  ])('$text', ({ text, parsed }) => {
    const result = parseSellReject(text);
    expect(result).toEqual(parsed);
    if (result) for (const value of Object.values(result)) expect(Number.isFinite(value)).toBe(true);
  });

  it('reads the fee figures for the balance incidents, and nothing from what is not text', () => {
    expect(
      refusalFigures('not enough balance -> balance: 4000000, fee estimate: 25000, required total: 5025000'),
    ).toEqual({ balance: 4_000_000, feeEstimate: 25_000, requiredTotal: 5_025_000 });
    expect(refusalFigures(undefined)).toEqual({});
  });
});

describe('a sell refused for lack of shares', () => {
  beforeEach(() => vi.useFakeTimers({ now: 7_000_000 }));
  afterEach(() => vi.useRealTimers());

  it.each([
    {
      name: 'all 20 held by resting sells, auto-cancel confirmed: posted again for 20',
      refusals: [refusal(20, 20, 20, 0)],
      request: { autoCancelReservers: true, reserverOrderIds: ['0xr1', '0xr2', '0xr1', ''] },
      sizes: [20, 20],
      outcome: { value: { orderId: '0xsold', _signedSize: 20 } },
      settled: [{ gone: ['0xr1', '0xr2'], live: [] }],
    },
    {
      name: 'all 20 held, no auto-cancel: the open-order sentence, nothing sent again',
      refusals: [refusal(20, 20, 20, 0)],
      request: {},
      sizes: [20],
      outcome: { error: { code: POSITION_FULLY_RESERVED, message: '20 shares held by an open order — cancel it' } },
      settled: [],
    },
    {
      name: 'balance 12 of 20 with nothing reserved: clamped to 12 once, the second refusal passed on',
      refusals: [refusal(12, 20, 0, 0), refusal(12, 12, 0, 0)],
      request: {},
      sizes: [20, 12],
      outcome: { error: { message: expect.stringContaining('balance: 12000000, order amount: 12000000') } },
      settled: [],
    },
    {
      name: '20 matched and settling: the already-sold sentence',
      refusals: [refusal(20, 20, 0, 20)],
      request: {},
      sizes: [20],
      outcome: { error: { code: POSITION_FULLY_RESERVED, message: '20 shares already sold — settling now' } },
      settled: [],
    },
    {
      name: 'holding the full size with 8 reserved: four posts of 20, then the clamp to the free 12',
      refusals: [refusal(20, 20, 8, 0)],
      request: { holdFullSellSize: true },
      sizes: [20, 20, 20, 20, 12],
      outcome: { error: { message: expect.stringContaining('sum of active orders: 8000000') } },
      settled: [],
    },
  ])('$name', async ({ refusals, request, sizes, outcome, settled }) => {
    const times: number[] = [];
    let posts = 0;
    const fake = restingClob({
      createAndPostOrder: () => {
        times.push(Date.now());
        const scripted = refusals[Math.min(posts++, refusals.length - 1)];
        return request.autoCancelReservers && posts > 1 ? { orderID: '0xsold', status: 'live' } : scripted;
      },
      cancelMarketOrders: { canceled: ['0xr1', '0xr2'], not_canceled: {} },
    });
    const reports: unknown[] = [];
    const { requests } = layer(fake);
    const result = await settle(
      requests.placeBet(
        order({ side: 'SELL', size: 20, onReserverCancelSettled: (report) => reports.push(report), ...request }),
      ),
    );
    expect(result).toMatchObject(outcome);
    expect(fake.sent('createAndPostOrder').map((call) => (call.args[0] as { size: number }).size)).toEqual(sizes);
    expect(reports).toEqual(settled);
    expect(fake.sent('cancelMarketOrders').map((call) => call.args[0])).toEqual(
      request.autoCancelReservers ? [{ asset_id: TOKEN }] : [],
    );
    if (request.holdFullSellSize) expect(times.slice(1, 4).map((at, i) => at - times[i]!)).toEqual([500, 500, 500]);
  });

  it.each([
    {
      name: 'one refused, one unanswered and re-queried as cancelled',
      cancel: { canceled: ['0xr2'], not_canceled: { '0xr1': 'matched' } },
      query: { status: 'CANCELED' },
      report: { gone: ['0xr2', '0xr3'], live: ['0xr1'] },
    },
    {
      name: 'the cancel answer lost: every reserver re-queried, a failed query counts live',
      cancel: Object.assign(new Error('Request failed with status code 504'), { status: 504 }),
      query: HANG,
      report: { gone: [], live: ['0xr1', '0xr2', '0xr3'] },
    },
    {
      name: 'the cancel refused outright: every reserver still live, none re-queried',
      cancel: new Error('not authorized to cancel'),
      query: { status: 'CANCELED' },
      report: { gone: [], live: ['0xr1', '0xr2', '0xr3'] },
    },
  ])(
    'an auto-cancel not confirmed ($name) reports its outcome and sends nothing more',
    async ({ cancel, query, report }) => {
      const marks = {
        markCancelPending: vi.fn(),
        clearCancelPending: vi.fn(),
        markCancelled: vi.fn(),
        markTokenCancelled: vi.fn(),
      };
      const fake = restingClob({
        createAndPostOrder: refusal(20, 20, 20, 0),
        cancelMarketOrders: cancel,
        getOrder: query,
      });
      const reports: unknown[] = [];
      const { requests } = layer(fake, {}, { cancelMarks: marks });
      const result = await settle(
        requests.placeBet(
          order({
            side: 'SELL',
            size: 20,
            autoCancelReservers: true,
            reserverOrderIds: ['0xr1', '0xr2', '0xr3'],
            onReserverCancelSettled: (outcome) => {
              reports.push(outcome);
              throw new Error('the caller failed');
            },
          }),
        ),
      );
      expect(result).toMatchObject({ error: { code: POSITION_FULLY_RESERVED } });
      expect(reports).toEqual([report]);
      expect(fake.sent('createAndPostOrder')).toHaveLength(1);
      expect(marks.markCancelPending.mock.calls.map(([id]) => id)).toEqual(['0xr1', '0xr2', '0xr3']);
      expect(marks.markTokenCancelled).toHaveBeenCalledWith(TOKEN, expect.any(Number));
      expect(marks.clearCancelPending.mock.calls.map(([id]) => id).sort()).toEqual([...report.live].sort());
      const requeried = fake.sent('getOrder').map((call) => call.args[0]);
      if (cancel instanceof Error && !('status' in cancel)) expect(requeried).toEqual([]);
    },
  );

  it("tells the held-share cache the exchange's balance from the refusal", async () => {
    const recordHeldRead = vi.fn();
    const fake = restingClob({ createAndPostOrder: refusal(3, 20, 0, 0) });
    const { requests } = layer(
      fake,
      {},
      {
        held: { setHeldBalanceReader: () => {}, recordHeldRead, hasRecentOwnFill: () => false },
      },
    );
    await settle(requests.placeBet(order({ side: 'SELL', size: 20 })));
    expect(recordHeldRead).toHaveBeenCalledWith(TOKEN, 3, 'reject', expect.any(Number));
  });

  it('a sell refused every time still ends: one auto-cancel, then holding the full size three times, then one clamp', async () => {
    const fake = restingClob({
      createAndPostOrder: refusal(20, 20, 8, 0),
      cancelMarketOrders: { canceled: ['0xr1'], not_canceled: {} },
    });
    const { requests } = layer(fake);
    const result = await settle(
      requests.placeBet(
        order({
          side: 'SELL',
          size: 20,
          autoCancelReservers: true,
          reserverOrderIds: ['0xr1'],
        }),
      ),
    );
    expect(result).toMatchObject({ error: { message: expect.stringContaining('balance is not enough') } });
    expect(fake.sent('createAndPostOrder').map((call) => (call.args[0] as { size: number }).size)).toEqual([
      20, 20, 20, 20, 20, 12,
    ]);
    expect(fake.sent('cancelMarketOrders')).toHaveLength(1);
  });
});
