import { describe, expect, it } from 'vitest';
import { hashTypedData } from 'viem';
import {
  limitOrderAmounts,
  marketOrderAmounts,
  newSalt,
  orderBody,
  orderTypedData,
  signOrder,
  type Amounts,
  type OrderContract,
  type OrderDraft,
  type Side,
} from './orders';
import { vectorSigner, vectors } from './test-kit';
import { marketOrderArguments } from '../../orders/order-options';
import { sharesForStake, type TokenPrice, type Usd } from '../../money/units';

const TOKEN = vectors.legacyOrder.message.tokenId;

function draft(side: Side, salt: number, amounts: Amounts): OrderDraft {
  return {
    salt,
    maker: vectors.address,
    signer: vectors.address,
    tokenId: TOKEN,
    amounts,
    expiration: 0,
    side,
    signatureType: 0,
  };
}

const forms = [
  {
    name: 'legacy BUY 10 at 0.55',
    vector: vectors.legacyOrder,
    side: 'BUY' as Side,
    price: 0.55,
    salt: 123456789,
    contract: { version: 2, chainId: 137, exchange: vectors.legacyOrder.domain.verifyingContract } as OrderContract,
    body:
      '{"order":{"salt":123456789,"maker":"0x19E7E376E7C213B7E7e7e46cc70A5dD086DAff2A","signer":"0x19E7E376E7C213B7E7e7e46cc70A5dD086DAff2A",' +
      '"taker":"0x0000000000000000000000000000000000000000","tokenId":"' +
      TOKEN +
      '","makerAmount":"5500000","takerAmount":"10000000",' +
      '"expiration":"0","nonce":"0","feeRateBps":"0","side":"BUY","signatureType":0,"signature":"' +
      vectors.legacyOrder.signature +
      '"},' +
      '"owner":"key-1","orderType":"GTC","postOnly":false}',
  },
  {
    name: 'V2 SELL 10 at 0.45',
    vector: vectors.v2Order,
    side: 'SELL' as Side,
    price: 0.45,
    salt: 987654321,
    contract: {
      version: 3,
      chainId: 137,
      exchange: vectors.v2Order.domain.verifyingContract,
      metadata: vectors.v2Order.message.metadata,
    } as OrderContract,
    body:
      '{"order":{"salt":987654321,"maker":"0x19E7E376E7C213B7E7e7e46cc70A5dD086DAff2A","signer":"0x19E7E376E7C213B7E7e7e46cc70A5dD086DAff2A",' +
      '"tokenId":"' +
      TOKEN +
      '","makerAmount":"10000000","takerAmount":"4500000","expiration":"0","side":"SELL","signatureType":0,' +
      '"metadata":"' +
      vectors.v2Order.message.metadata +
      '","signature":"' +
      vectors.v2Order.signature +
      '"},' +
      '"owner":"key-1","orderType":"GTC","postOnly":false}',
  },
];

describe('order forms', () => {
  it.each(forms)(
    '$name: typed data, digest, signature and body of the vector',
    async ({ vector, side, price, salt, contract, body }) => {
      const amounts = limitOrderAmounts(side, price, 10, '0.01') as Amounts;
      const typed = orderTypedData(draft(side, salt, amounts), contract);
      expect(typed).toEqual({ domain: vector.domain, types: vector.types, message: vector.message });
      expect(hashTypedData({ ...typed, primaryType: 'Order' } as Parameters<typeof hashTypedData>[0])).toBe(
        vector.digest,
      );

      const { signer } = vectorSigner();
      const order = await signOrder(signer, draft(side, salt, amounts), contract);
      expect(order.signature).toBe(vector.signature);
      expect(JSON.stringify(orderBody(order, 'key-1', 'GTC'))).toBe(body);
    },
  );

  it('a V2 order without a builder code carries zero bytes as metadata', () => {
    const amounts = limitOrderAmounts('BUY', 0.5, 5, '0.01') as Amounts;
    const typed = orderTypedData(draft('BUY', 1, amounts), {
      version: 3,
      chainId: 137,
      exchange: vectors.v2Order.domain.verifyingContract,
    });
    expect(typed.message.metadata).toBe(`0x${'0'.repeat(64)}`);
  });
});

// --- amounts ----------------------------------------------------------------

const TICKS = ['0.1', '0.01', '0.005', '0.0025', '0.001', '0.0001'];
// Sizes whose binary values sit just below or above their decimals.
const SIZES = ['1.13', '10.126', '0.07', '33.333', '2.675', '99.99', '1000000.13', '5'];

/** Decimal text to integer units at `decimals`, truncated; the oracle never touches a float. */
function textUnits(text: string, decimals: number): bigint {
  const [whole = '', fraction = ''] = text.split('.');
  return BigInt(whole + fraction.padEnd(decimals, '0').slice(0, decimals));
}

const unitsToText = (units: bigint): string => {
  const fraction = (units % 1_000_000n).toString().padStart(6, '0').replace(/0+$/, '');
  return `${units / 1_000_000n}${fraction ? `.${fraction}` : ''}`;
};

describe('limit amounts', () => {
  it('over every price on every tick, both sides pay exactly price × size floored to 2 dp, never more', () => {
    const wrong: string[] = [];
    for (const tick of TICKS) {
      const step = textUnits(tick, 6);
      for (let priceUnits = step; priceUnits < 1_000_000n; priceUnits += step) {
        const priceText = unitsToText(priceUnits);
        for (const sizeText of SIZES) {
          const hundredths = textUnits(sizeText, 2);
          const value = (priceUnits * hundredths) / 100n;
          const shares = hundredths * 10_000n;
          const buy = limitOrderAmounts('BUY', Number(priceText), Number(sizeText), tick);
          const sell = limitOrderAmounts('SELL', Number(priceText), Number(sizeText), tick);
          if (!('makerAmount' in buy) || buy.makerAmount !== value || buy.takerAmount !== shares)
            wrong.push(`BUY ${sizeText}@${priceText}/${tick}`);
          if (!('makerAmount' in sell) || sell.makerAmount !== shares || sell.takerAmount !== value)
            wrong.push(`SELL ${sizeText}@${priceText}/${tick}`);
        }
      }
    }
    expect(wrong.slice(0, 10)).toEqual([]);
  });

  it.each([
    { side: 'BUY' as Side, makerAmount: 1244760n, takerAmount: 10120000n },
    { side: 'SELL' as Side, makerAmount: 10120000n, takerAmount: 1244760n },
  ])('tick 0.001: $side 10.126 at 0.123 signs 10.12 shares for 1.24476', ({ side, makerAmount, takerAmount }) => {
    expect(limitOrderAmounts(side, 0.123, 10.126, '0.001')).toEqual({ makerAmount, takerAmount });
  });

  it.each([
    {
      name: 'off the cent tick',
      price: 0.553,
      size: 10,
      tick: '0.01',
      error: /invalid price \(0\.553\), min: 0\.01 - max: 0\.99/,
    },
    { name: 'off the half-cent tick', price: 0.5525, size: 10, tick: '0.005', error: /invalid price/ },
    { name: 'below the first tick', price: 0.0005, size: 10, tick: '0.001', error: /invalid price/ },
    { name: 'zero', price: 0, size: 10, tick: '0.01', error: /invalid price/ },
    { name: 'one', price: 1, size: 10, tick: '0.01', error: /invalid price/ },
    { name: 'not a number', price: Number.NaN, size: 10, tick: '0.01', error: /invalid price/ },
    { name: 'size below a hundredth', price: 0.5, size: 0.009, tick: '0.01', error: /size \(0\.009\) lower/ },
    { name: 'negative size', price: 0.5, size: -5, tick: '0.01', error: /size/ },
    { name: 'unsupported tick', price: 0.56, size: 10, tick: '0.02', error: /invalid tick size \(0\.02\)/ },
  ])('refuse $name', ({ price, size, tick, error }) => {
    for (const side of ['BUY', 'SELL'] as Side[]) {
      const answer = limitOrderAmounts(side, price, size, tick);
      expect(answer).toEqual({ error: expect.stringMatching(error) });
    }
  });
});

describe('market amounts', () => {
  it.each([
    {
      name: 'BUY $5 at 0.5',
      side: 'BUY' as Side,
      price: 0.5,
      amount: 5,
      tick: '0.01',
      makerAmount: 5_000_000n,
      takerAmount: 10_000_000n,
    },
    {
      name: 'BUY $5 at 0.3 floors the shares and pays for those only',
      side: 'BUY' as Side,
      price: 0.3,
      amount: 5,
      tick: '0.01',
      makerAmount: 4_998_000n,
      takerAmount: 16_660_000n,
    },
    {
      name: 'BUY $1.13 at 0.113',
      side: 'BUY' as Side,
      price: 0.113,
      amount: 1.13,
      tick: '0.001',
      makerAmount: 1_130_000n,
      takerAmount: 10_000_000n,
    },
    {
      name: 'SELL 10 shares at 0.45',
      side: 'SELL' as Side,
      price: 0.45,
      amount: 10,
      tick: '0.01',
      makerAmount: 10_000_000n,
      takerAmount: 4_500_000n,
    },
  ])('$name', ({ side, price, amount, tick, makerAmount, takerAmount }) => {
    expect(marketOrderAmounts(side, price, amount, tick)).toEqual({ makerAmount, takerAmount });
  });

  // A stake goes out the way a placement sends it: shares for the stake, then
  // a BUY as a market order by dollars and a SELL as a limit order of shares.
  const STAKES = [
    { stake: 5, prices: ['0.43'], tick: '0.01' },
    { stake: 10, prices: ['0.37'], tick: '0.01' },
    { stake: 7, prices: ['0.01', '0.29', '0.57', '0.99'], tick: '0.01' },
    { stake: 7, prices: ['0.001', '0.123', '0.457', '0.999'], tick: '0.001' },
  ].flatMap(({ stake, prices, tick }) =>
    prices.flatMap((price) => (['BUY', 'SELL'] as Side[]).map((side) => ({ stake, price, tick, side }))),
  );

  it.each(STAKES)('FOK $side $$stake at $price (tick $tick) implies the tick price exactly', (row) => {
    const { stake, price, tick, side } = row;
    const shares = sharesForStake(stake as Usd, Number(price) as TokenPrice) ?? 0;
    const market = marketOrderArguments({
      order: { tokenID: TOKEN, side, price, size: shares },
      tickSize: tick,
      orderType: 'FOK',
    });
    const answer = market
      ? marketOrderAmounts(side, market.price, market.amount, tick)
      : limitOrderAmounts(side, Number(price), shares, tick);
    expect(market !== undefined).toBe(side === 'BUY');
    const { makerAmount, takerAmount } = answer as Amounts;
    const [size, money] = side === 'BUY' ? [takerAmount, makerAmount] : [makerAmount, takerAmount];
    const priceUnits = textUnits(price, 6);
    expect(size % 10_000n).toBe(0n);
    expect(size).toBeGreaterThanOrEqual(5_000_000n);
    // Exactly on the tick: the exchange reads the price back as money ÷ size.
    expect(money * 1_000_000n).toBe(priceUnits * size);
    // The paying side is never rounded up: a BUY pays at most the stake, a
    // SELL gives at most the shares it holds.
    if (side === 'BUY') expect(makerAmount).toBeLessThanOrEqual(textUnits(String(stake), 6));
    else expect(makerAmount).toBeLessThanOrEqual(textUnits(String(shares), 6));
  });

  it('refuse a spend that buys no hundredth of a share, and a worst price off the tick', () => {
    expect(marketOrderAmounts('BUY', 0.5, 0.004, '0.01')).toEqual({
      error: expect.stringMatching(/amount \(0\.004\)/),
    });
    expect(marketOrderAmounts('BUY', 0.505, 5, '0.01')).toEqual({ error: expect.stringMatching(/invalid price/) });
  });
});

describe('salt', () => {
  it.each([
    { words: [0xffffffff, 0xffffffff], salt: 2 ** 53 - 1 },
    { words: [0, 123456789], salt: 123456789 },
    { words: [0x00200001, 1], salt: 2 ** 32 + 1 },
  ])('stays a safe integer below 2^53 for words $words', ({ words, salt }) => {
    const value = newSalt((array) => {
      array.set(words);
      return array;
    });
    expect(value).toBe(salt);
    expect(Number.isSafeInteger(value)).toBe(true);
  });
});
