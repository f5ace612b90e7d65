import { describe, expect, it } from 'vitest';
import { createLedgerWriters } from '../bets/ledger-writers';
import { createTradeLedger } from '../bets/trade-ledger';
import { createBalanceIncidents, type BalanceIncidentsDeps, type LastOrderContext } from './balance-incidents';

const T0 = 1_800_000_000_000;
const W = '0x' + 'ab'.repeat(20);
const C = '0x' + 'cd'.repeat(32);
const TOKEN = 'tok-yes';
const sellRefusal = (balance: number, amount: number, sums = '') =>
  new Error(`not enough balance: the balance is not enough -> balance: ${balance}, order amount: ${amount}${sums}`);

function setup({ ledgerShares = 20, boughtAgo = 5 * 60_000, committed = 0, cancelledRecently = false } = {}) {
  const clock = { now: T0 };
  const ledger = createTradeLedger({ now: () => clock.now });
  const writers = createLedgerWriters({ ledger, now: () => clock.now, recordOwnFill: () => undefined });
  if (ledgerShares > 0)
    writers.appendStreamTrade({
      wallet: W,
      conditionId: C,
      tradeId: 'buy-1',
      tokenId: TOKEN,
      rawSide: 'BUY',
      rawPrice: 0.4,
      size: ledgerShares,
      timestamp: T0 - boughtAgo,
      lifecycleStatus: 'mined',
    });
  const deps: BalanceIncidentsDeps = {
    writers,
    committedSells: () => ({ committed }),
    walletAddress: () => W,
    tokenCancelledSince: () => cancelledRecently,
    now: () => clock.now,
  };
  const incidents = createBalanceIncidents(deps);
  const context: LastOrderContext = {
    side: 'SELL',
    tokenId: TOKEN,
    price: 0.45,
    size: 20,
    marketId: 'm-1',
    selectionId: 's-1',
    runnerData: { selectionId: 's-1', conditionId: C },
  };
  incidents.recordLastOrderContext(context);
  const reconcileSells = () =>
    writers
      .tokenEntriesOfScope({ wallet: W, conditionId: C, tokenId: TOKEN })
      .filter((e) => e.tradeId.startsWith('reconcile-'));
  return { clock, incidents, reconcileSells };
}

describe('balance-reject incidents', () => {
  it.each([
    { side: 'SELL', refusal: sellRefusal(12_000_000, 20_000_000), form: 'q9z1', regen: true },
    {
      side: 'BUY',
      refusal: sellRefusal(3_000_000, 5_000_000, ', sum of active orders: 0, sum of matched orders: 0'),
      form: 'insufficient-balance',
      regen: false,
    },
    {
      side: 'SELL',
      refusal: sellRefusal(20_000_000, 20_000_000, ', sum of active orders: 8000000'),
      form: 'committed',
      regen: true,
    },
    {
      side: 'BUY',
      refusal: new Error('the balance is not enough -> balance: 4000000, fee estimate: 30000, required total: 5030000'),
      form: 'fee-margin',
      regen: false,
    },
    { side: 'BUY', refusal: new Error('the balance is not enough'), form: 'unparsed', regen: true },
  ])('a $side refusal: $form', ({ side, refusal, form, regen }) => {
    const { incidents } = setup();
    incidents.recordLastOrderContext({ side, tokenId: TOKEN, size: 20, marketId: 'm-1' });
    const incident = incidents.makeIncident(refusal);
    expect(incident).toMatchObject({ form, regenEligible: regen, order: { side, tokenId: TOKEN, marketId: 'm-1' } });
    expect(incident?.incidentId).toMatch(new RegExp(`^di-${T0.toString(36)}-\\d+$`));
  });

  it('makes nothing of a refusal that is not about balance, and numbers the incidents', () => {
    const { incidents } = setup();
    expect(incidents.makeIncident(new Error('invalid price (0.55)'))).toBeNull();
    expect(
      incidents.makeIncident({
        get message(): string {
          throw new Error('unreadable');
        },
      }),
    ).toBeNull();
    const a = incidents.makeIncident('the balance is not enough');
    const b = incidents.makeIncident('the balance is not enough');
    expect(a?.incidentId).not.toBe(b?.incidentId);
  });
});

describe('sell reconciliation', () => {
  it('a SELL of 20 refused at balance 12 against a ledger of 20: one SELL of 8, none again within 10 s', () => {
    const { clock, incidents, reconcileSells } = setup();
    incidents.reconcileSell(incidents.makeIncident(sellRefusal(12_000_000, 20_000_000)));
    expect(reconcileSells()).toEqual([expect.objectContaining({ side: 'SELL', size: 8, rawPrice: 0.4 })]);

    clock.now += 9_999;
    incidents.reconcileSell(incidents.makeIncident(sellRefusal(11_000_000, 20_000_000)));
    expect(reconcileSells()).toHaveLength(1);
  });

  it.each([
    { name: 'a ledger within one share of the exchange', over: { ledgerShares: 12.5 } },
    { name: 'a buy younger than a minute', over: { boughtAgo: 30_000 } },
    { name: 'a cancel of the token in the last 45 s', over: { cancelledRecently: true } },
    { name: 'more than a share in committed sells', over: { committed: 1.5 } },
  ])('no correction with $name', ({ over }) => {
    const { incidents, reconcileSells } = setup(over);
    incidents.reconcileSell(incidents.makeIncident(sellRefusal(12_000_000, 20_000_000)));
    expect(reconcileSells()).toEqual([]);
  });

  it.each([
    { name: 'a refused amount unlike the order', refusal: sellRefusal(12_000_000, 25_000_000) },
    { name: 'shares held by orders', refusal: sellRefusal(12_000_000, 20_000_000, ', sum of active orders: 1000000') },
    { name: 'no order amount', refusal: new Error('the balance is not enough -> balance: 12000000') },
  ])('no correction for $name', ({ refusal }) => {
    const { incidents, reconcileSells } = setup();
    incidents.reconcileSell(incidents.makeIncident(refusal));
    expect(reconcileSells()).toEqual([]);
  });

  it('a pre-check veto with a plain exchange balance is reconciled as a refused sell; an ambiguous one is not', () => {
    const { incidents, reconcileSells } = setup();
    expect(
      incidents.reconcileVeto({ tokenId: TOKEN, requestedSize: 20, balanceShares: 12, balanceUnambiguous: false }),
    ).toBeNull();
    expect(reconcileSells()).toEqual([]);
    const incident = incidents.reconcileVeto({
      tokenId: TOKEN,
      requestedSize: 20,
      balanceShares: 12,
      balanceUnambiguous: true,
    });
    expect(incident).toMatchObject({
      incidentId: `veto-${T0.toString(36)}`,
      form: 'q9z1',
      reject: { balance: 12_000_000, orderAmount: 20_000_000 },
      order: { side: 'SELL', tokenId: TOKEN, size: 20, marketId: 'm-1' },
    });
    expect(reconcileSells()).toEqual([expect.objectContaining({ size: 8 })]);
  });
});
