// A trader's own fill through the page's own stores and reducer, against a
// run of the exchange simulator: the demo board's first wallet signs in, the
// page's market service is made for it (so the page knows who it trades as),
// a back placed through the bet service crosses the book's best ask and
// fills, the user channel's lines reach a market window's intake as the back
// end writes them, and the page's market reducer shows the matched bet and
// the runner's position. The fill is then in the trade ledger, and still
// there when a fresh window's stores load the ledger back from IndexedDB.

import 'fake-indexeddb/auto';
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it, vi } from 'vitest';
import { WebSocket } from 'ws';

vi.mock('../../shell/native', async () => (await import('../../session/signer/fake-backend')).fakeNative);

import { answer, resetBackend, wireVectors } from '../../session/signer/fake-backend';
import { createPageOrderStores, pageOrderStores } from '../../bets/page-order-stores';
import { createBetServiceWindow } from '../bet-service/bet-service';
import { tradingPart } from '../trading-part';
import { marketWindowIntake, simAuth, simBetServiceWith, until, type SignedIn, type SimAuth } from './demo-board';
import { makePageMarketService } from '../../streams/pageMarketService';
import { pageFeeRates } from '../../streams/pageOwnOrders';
import { makeMarketRequests } from '../../streams/rest';
import { onPageStreamText } from '../../streams/stream-data-emitter';

const sims = inject('sims');
type Bag = Record<string, unknown>;

// The demo board's "Will Quillfield Athletic win?", where the wallet holds nothing (the
// bet-service suite rests its orders on the first market).
const CONDITION = '0xf1084c26767eeebba499ee23e573644b79cea6d5f498276f5403fe6b3a0c22ab';
const YES = '71000000000005';
const NO = '71000000000006';
const FEE_RATE = 0.02;

/** The back end's form of a user-channel frame: one line per message, channel and stream added. */
const userLines = (frame: string): string => {
  let parsed: unknown;
  try {
    parsed = JSON.parse(frame);
  } catch {
    return '';
  }
  return (Array.isArray(parsed) ? parsed : [parsed])
    .map((message) => `${JSON.stringify({ _channel: 'user', _stream: 'ridivedaza', ...(message as Bag) })}\r\n`)
    .join('');
};

beforeEach(() => {
  answer('signer_load', () => wireVectors.address);
  answer('signer_address', () => wireVectors.address);
  answer('emit_ridivedaza_stream_data', () => null);
});

describe.skipIf(sims.missing !== null)('own fills through the page against the simulator', () => {
  let service: SimAuth;
  let signedIn: SignedIn;
  let socket: WebSocket | undefined;

  beforeAll(async () => {
    resetBackend();
    answer('signer_load', () => wireVectors.address);
    answer('signer_address', () => wireVectors.address);
    service = simAuth(sims.onTime!);
    signedIn = await service.login({ privateKey: wireVectors.privateKey });
  });
  afterAll(() => socket?.close());

  it('shows a filled back as a matched bet and a position, and keeps the fill in the ledger over a reload', async () => {
    const wallet = String(signedIn.walletAddress).toLowerCase();
    const tradingAuth = { signerAddress: signedIn.walletAddress, signatureType: 0 };
    // The window's market service: its facade tells the page's stores who the window trades as.
    const marketService = makePageMarketService({
      apiCreds: signedIn,
      walletAddress: signedIn.walletAddress,
      tradingAuth,
      makeMarketRequests,
    });
    expect(pageOrderStores().wallet()).toBe(wallet);

    // What the market's trading-information read leaves in the window (the board's 200 bps).
    pageFeeRates.remember([CONDITION], FEE_RATE);
    const { intake, map, runnerOf: runnerOfToken } = marketWindowIntake(marketService, CONDITION, [YES, NO]);
    // The bet service's own order lines reach this window's intake as in the page.
    const offPage = onPageStreamText((text: string) => intake.addStreamUpdate({ payload: text }));

    const creds = signedIn as unknown as { apiKey: string; secret: string; passphrase: string };
    socket = new WebSocket(`${sims.onTime!.ws}/ws/user`);
    await new Promise<void>((resolve, reject) => {
      socket!.once('open', () => resolve());
      socket!.once('error', reject);
    });
    socket.on('message', (data) => intake.addStreamUpdate({ payload: userLines(String(data)) }));
    socket.send(
      JSON.stringify({
        auth: { apiKey: creds.apiKey, secret: creds.secret, passphrase: creds.passphrase },
        markets: [CONDITION],
        type: 'user',
      }),
    );

    // A back at the best ask fills against the book at once.
    const book = (await (await fetch(`${sims.onTime!.clob}/book?token_id=${YES}`)).json()) as { asks: Bag[] };
    const bestAsk = Math.min(...book.asks.map((level) => Number(level.price)));
    const { bet: bets, toast } = simBetServiceWith(service, signedIn, {
      window: createBetServiceWindow(),
      watch: { watchPlacement: () => true, clear: () => {} },
      markOrderPrepStart: () => {},
      market: tradingPart.marketServicePort,
    });
    const runnerOf = () => runnerOfToken(YES);
    const placed = (await bets.placeBet(
      { marketId: CONDITION, selectionId: YES, side: 'back', price: bestAsk, displayPrice: bestAsk, size: 5 },
      map()[CONDITION] as never,
    )) as Bag | null;
    expect(toast.error).not.toHaveBeenCalled();
    const orderId = String(placed?.orderId);
    // The stake's shares at the ask: what the exchange's trade must report, and the runner must hold.
    const shares = Number(placed?._signedSize);
    expect(shares).toBeGreaterThan(0);

    const matched = await until(() => {
      const orders = runnerOf().activeOrders as { matched: Bag[] };
      return orders.matched.find((bet) => bet.takerOrderId === orderId);
    }, 'the matched bet on the runner');
    expect(Number(matched.sizeMatched ?? matched.size)).toBeCloseTo(shares, 4);

    const position = await until(() => runnerOf()._userPosition as Bag | null, 'the runner position');
    expect(Number(position.yesShares)).toBeCloseTo(shares, 4);
    expect(Number(position.noShares ?? 0)).toBe(0);
    // The entry carries the taker fee at the rate the window knows for the market.
    expect(Number(position.avgYesEntry)).toBeCloseTo(bestAsk * (1 + FEE_RATE * (1 - bestAsk)), 6);

    const entries = pageOrderStores().tradeLedger.getEntriesForToken({ wallet, marketKey: CONDITION, tokenId: YES });
    const fill = entries.find((entry) => entry._takerOrderId === orderId);
    expect(fill).toMatchObject({ side: 'BUY', tokenId: YES, _source: 'ws-user-trade' });
    expect(fill!.size).toBeCloseTo(shares, 4);

    // A reload: the database holds what this window wrote, and a fresh window's ledger loads it back.
    await pageOrderStores().ledgerPersistence!.flush();
    const reloaded = createPageOrderStores();
    await until(() => reloaded.tradeLedger.isHydrated(), 'the reloaded ledger');
    const again = reloaded.tradeLedger.getEntriesForToken({ wallet, marketKey: CONDITION, tokenId: YES });
    expect(again.find((entry) => entry.tradeId === fill!.tradeId)).toMatchObject({
      side: 'BUY',
      size: fill!.size,
      rawPrice: fill!.rawPrice,
      _takerOrderId: orderId,
    });

    offPage();
    intake.dispose();
  });
});
