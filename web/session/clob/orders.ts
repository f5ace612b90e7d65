// The exchange's two order forms, their amounts and their signing.
//
// A token's market version picks the form:
//   version 3 (V2 markets): domain {name "Ridivedaza CTF Exchange", version
//     "3", chainId, the V2 exchange}; Order(uint256 salt,address maker,
//     address signer,uint256 tokenId,uint256 makerAmount,uint256 takerAmount,
//     uint256 expiration,uint8 side,uint8 signatureType,bytes32 metadata),
//     metadata = the builder code, zero bytes without one;
//   otherwise the legacy form: domain version "1" and the exchange (the
//     neg-risk exchange for neg-risk tokens); Order(uint256 salt,address maker,
//     address signer,address taker,uint256 tokenId,uint256 makerAmount,
//     uint256 takerAmount,uint256 expiration,uint256 nonce,uint256 feeRateBps,
//     uint8 side,uint8 signatureType) with taker, nonce and feeRateBps zero.
// `maker` is the funder, `signer` the signing address, `side` 0 BUY / 1 SELL,
// `salt` a random integer below 2^53.
//
// Amounts are integers of base units (1,000,000 = $1 or one share), worked in
// exact integer arithmetic from the decimal value of each number:
//   - limit orders: the size is floored to 2 decimals and the price must lie
//     on the tick (anything else is refused as an invalid price, never moved);
//     price × size is then exact at the tick's decimals + 2 (at most 6), and
//     any remainder below a unit would be dropped, never rounded up, so the
//     paying side never pays more than price × size.
//     BUY: makerAmount = price × size (paid), takerAmount = size (received).
//     SELL: makerAmount = size, takerAmount = price × size.
//   - market orders (FOK/FAK) follow the same rule, since the exchange
//     reads the price back from the amounts and refuses one off the tick: a
//     BUY of `amount` dollars at worst `price` buys amount ÷ price shares
//     floored to 2 decimals (takerAmount) and pays price × those shares
//     (makerAmount), at most `amount`, never the whole `amount` over a
//     floored share count, which would imply a price above the tick.
//     A SELL sells `amount` shares and is worked like a limit SELL.
//
// The body of POST /order is {order, owner, orderType, postOnly}; the order
// carries salt as a number, the amounts, token and expiration as decimal
// texts, side as "BUY"/"SELL", the fields of its form and its signature.

import { getAddress } from 'viem';
import { SUPPORTED_TICK_SIZES } from '../../orders/order-options';
import type { ClobSigner, TypedDataDomain, TypedDataTypes } from './wire';

export type Side = 'BUY' | 'SELL';
export type OrderVersion = 2 | 3;

export interface UserOrder {
  tokenID: string;
  side: string;
  price: number;
  size: number;
  expiration?: number;
}

export interface UserMarketOrder {
  tokenID: string;
  side: string;
  price: number;
  amount: number;
  orderType?: string;
}

export interface OrderOptions {
  tickSize?: string;
  negRisk?: boolean;
  version?: number;
}

export interface Refusal {
  error: string;
}

export const isRefusal = (value: unknown): value is Refusal =>
  typeof value === 'object' && value !== null && typeof (value as Refusal).error === 'string';

export const UNITS_PER_WHOLE = 1_000_000n;
export const ZERO_ADDRESS = '0x0000000000000000000000000000000000000000';
export const ZERO_BYTES32 = `0x${'0'.repeat(64)}`;
export const EXCHANGE_DOMAIN_NAME = 'Ridivedaza CTF Exchange';

const LEGACY_FIELDS: readonly [string, string][] = [
  ['salt', 'uint256'],
  ['maker', 'address'],
  ['signer', 'address'],
  ['taker', 'address'],
  ['tokenId', 'uint256'],
  ['makerAmount', 'uint256'],
  ['takerAmount', 'uint256'],
  ['expiration', 'uint256'],
  ['nonce', 'uint256'],
  ['feeRateBps', 'uint256'],
  ['side', 'uint8'],
  ['signatureType', 'uint8'],
];

const V2_FIELDS: readonly [string, string][] = [
  ['salt', 'uint256'],
  ['maker', 'address'],
  ['signer', 'address'],
  ['tokenId', 'uint256'],
  ['makerAmount', 'uint256'],
  ['takerAmount', 'uint256'],
  ['expiration', 'uint256'],
  ['side', 'uint8'],
  ['signatureType', 'uint8'],
  ['metadata', 'bytes32'],
];

const orderTypes = (fields: readonly [string, string][]): TypedDataTypes => ({
  Order: fields.map(([name, type]) => ({ name, type })),
});

// --- exact decimals ---------------------------------------------------------

/**
 * The number's decimal value times 10^decimals, floored. The value is read at
 * 15 significant digits, which is what a double holds exactly, so 1.13 is
 * 113 hundredths and not 112. `exact` says nothing was floored away.
 */
export function scaledUnits(value: number, decimals: number): { units: bigint; exact: boolean } | undefined {
  if (!Number.isFinite(value) || value < 0) return undefined;
  const found = /^(\d+)(?:\.(\d+))?(?:e([+-]\d+))?$/.exec(value.toPrecision(15));
  if (!found) return undefined;
  const whole = found[1] ?? '';
  const digits = whole + (found[2] ?? '');
  const shift = decimals + whole.length + Number(found[3] ?? 0) - digits.length;
  const n = BigInt(digits);
  if (shift >= 0) return { units: n * 10n ** BigInt(shift), exact: true };
  const divisor = 10n ** BigInt(-shift);
  return { units: n / divisor, exact: n % divisor === 0n };
}

/** Base units as a decimal text of whole units ("0.99", "5"). */
export function unitsText(units: bigint): string {
  const whole = units / UNITS_PER_WHOLE;
  const fraction = (units % UNITS_PER_WHOLE).toString().padStart(6, '0').replace(/0+$/, '');
  return fraction ? `${whole}.${fraction}` : String(whole);
}

export function sideOf(side: unknown): Side | undefined {
  const upper = typeof side === 'string' ? side.trim().toUpperCase() : '';
  return upper === 'BUY' || upper === 'SELL' ? upper : undefined;
}

export interface Amounts {
  makerAmount: bigint;
  takerAmount: bigint;
}

function tickUnitsOf(tick: string): bigint | Refusal {
  const text = tick.trim();
  const units = SUPPORTED_TICK_SIZES.includes(text) ? scaledUnits(Number(text), 6)?.units : undefined;
  return units === undefined || units === 0n ? { error: `invalid tick size (${tick})` } : units;
}

function priceUnitsOf(price: number, tick: string): bigint | Refusal {
  const tickUnits = tickUnitsOf(tick);
  if (typeof tickUnits !== 'bigint') return tickUnits;
  const scaled = typeof price === 'number' ? scaledUnits(price, 6) : undefined;
  const onTick = scaled !== undefined && scaled.exact && scaled.units % tickUnits === 0n;
  if (!onTick || scaled.units < tickUnits || scaled.units > UNITS_PER_WHOLE - tickUnits) {
    return {
      error: `invalid price (${String(price)}), min: ${unitsText(tickUnits)} - max: ${unitsText(UNITS_PER_WHOLE - tickUnits)}`,
    };
  }
  return scaled.units;
}

function hundredthsOf(size: number, what: string): bigint | Refusal {
  const hundredths = typeof size === 'number' ? scaledUnits(size, 2)?.units : undefined;
  if (hundredths === undefined || hundredths === 0n) {
    return { error: `order ${what} (${String(size)}) lower than the smallest step 0.01 after rounding down` };
  }
  return hundredths;
}

const HUNDREDTH = UNITS_PER_WHOLE / 100n;

export function limitOrderAmounts(side: Side, price: number, size: number, tick: string): Amounts | Refusal {
  const priceUnits = priceUnitsOf(price, tick);
  if (typeof priceUnits !== 'bigint') return priceUnits;
  const hundredths = hundredthsOf(size, 'size');
  if (typeof hundredths !== 'bigint') return hundredths;
  const shares = hundredths * HUNDREDTH;
  const value = (priceUnits * hundredths) / 100n;
  return side === 'BUY' ? { makerAmount: value, takerAmount: shares } : { makerAmount: shares, takerAmount: value };
}

export function marketOrderAmounts(side: Side, price: number, amount: number, tick: string): Amounts | Refusal {
  if (side === 'SELL') return limitOrderAmounts(side, price, amount, tick);
  const priceUnits = priceUnitsOf(price, tick);
  if (typeof priceUnits !== 'bigint') return priceUnits;
  const spend = typeof amount === 'number' ? scaledUnits(amount, 6)?.units : undefined;
  const hundredths = spend === undefined ? 0n : (spend * 100n) / priceUnits;
  if (spend === undefined || hundredths === 0n) {
    return { error: `order amount (${String(amount)}) buys less than the smallest step 0.01 at ${String(price)}` };
  }
  return { makerAmount: (priceUnits * hundredths) / 100n, takerAmount: hundredths * HUNDREDTH };
}

export type RandomFill = (words: Uint32Array) => Uint32Array;

const cryptoFill: RandomFill = (words) => crypto.getRandomValues(words);

/** A random integer below 2^53, so it survives a trip through a JSON number. */
export function newSalt(fill: RandomFill = cryptoFill): number {
  const words = fill(new Uint32Array(2));
  return ((words[0] ?? 0) & 0x1f_ffff) * 2 ** 32 + (words[1] ?? 0);
}

// --- the two forms ----------------------------------------------------------

export interface OrderDraft {
  salt: number;
  maker: string;
  signer: string;
  tokenId: string;
  amounts: Amounts;
  expiration: number;
  side: Side;
  signatureType: number;
}

export interface OrderContract {
  version: OrderVersion;
  chainId: number;
  exchange: string;
  /** The builder code (V2 only). */
  metadata?: string;
}

export interface WireOrder {
  salt: number;
  maker: string;
  signer: string;
  taker?: string;
  tokenId: string;
  makerAmount: string;
  takerAmount: string;
  expiration: string;
  nonce?: string;
  feeRateBps?: string;
  side: Side;
  signatureType: number;
  metadata?: string;
  signature: string;
}

export interface OrderTypedData {
  domain: TypedDataDomain;
  types: TypedDataTypes;
  message: Record<string, unknown>;
}

export function orderTypedData(draft: OrderDraft, contract: OrderContract): OrderTypedData {
  const v2 = contract.version === 3;
  const domain: TypedDataDomain = {
    name: EXCHANGE_DOMAIN_NAME,
    version: v2 ? '3' : '1',
    chainId: contract.chainId,
    verifyingContract: getAddress(contract.exchange),
  };
  const head = { salt: String(draft.salt), maker: getAddress(draft.maker), signer: getAddress(draft.signer) };
  const amounts = {
    tokenId: draft.tokenId,
    makerAmount: draft.amounts.makerAmount.toString(),
    takerAmount: draft.amounts.takerAmount.toString(),
    expiration: String(draft.expiration),
  };
  const tail = { side: draft.side === 'BUY' ? 0 : 1, signatureType: draft.signatureType };
  const message = v2
    ? { ...head, ...amounts, ...tail, metadata: contract.metadata ?? ZERO_BYTES32 }
    : { ...head, taker: ZERO_ADDRESS, ...amounts, nonce: '0', feeRateBps: '0', ...tail };
  return { domain, types: orderTypes(v2 ? V2_FIELDS : LEGACY_FIELDS), message };
}

export async function signOrder(signer: ClobSigner, draft: OrderDraft, contract: OrderContract): Promise<WireOrder> {
  const { domain, types, message } = orderTypedData(draft, contract);
  const signature = await signer._signTypedData(domain, types, message);
  return { ...message, salt: draft.salt, side: draft.side, signature } as WireOrder;
}

export interface OrderBody {
  order: WireOrder;
  owner: string;
  orderType: string;
  postOnly: boolean;
}

export const orderBody = (order: WireOrder, owner: string, orderType: string, postOnly = false): OrderBody => ({
  order,
  owner,
  orderType,
  postOnly,
});
