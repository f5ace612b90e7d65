// Small readers the runner reducer's steps share.

import type { Ticks } from '../../ladder/ticks';

export type Fields = Record<string, unknown>;
export type RunnerTicksModel = Pick<
  Ticks,
  | 'getLadderTicks'
  | 'isProbabilityPrice'
  | 'isProbabilityTickSize'
  | 'normalizeProbabilityTickSize'
  | 'resolveDisplayTickSize'
  | 'resolveOrderGridTick'
  | 'bucketProbabilityDisplayPrice'
  | 'bucketOrderGridPrice'
  | 'createDisplayProbabilityTicks'
  | 'default'
  | 'reverse'
>;

export const fieldsOf = (value: unknown): Fields | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : null;

export const listOf = (value: unknown): readonly unknown[] => (Array.isArray(value) ? value : []);

/** A finite number from a number or numeric text, else undefined. */
export function finite(value: unknown): number | undefined {
  const n =
    typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : undefined;
}

export const round4 = (value: number): number => Math.round(value * 10_000) / 10_000;
export const round2 = (value: number): number => Math.round(value * 100) / 100;

export const textOf = (value: unknown): string =>
  typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';

/** The number of decimals of a price as written. */
export function decimalsOf(value: number): number {
  const text = String(value);
  const exponent = /e-(\d+)$/.exec(text);
  if (exponent) {
    const mantissa = text.slice(0, exponent.index).split('.')[1]?.length ?? 0;
    return mantissa + Number(exponent[1]);
  }
  return text.split('.')[1]?.length ?? 0;
}

export interface CurrencySettings {
  currencyCode?: string | null;
  currencyExchangeRates?: unknown;
}

/** An amount in the display currency: times the code's rate, rounded to cents, when a rate is known. */
export function toDisplayCurrency(amount: number, settings: CurrencySettings | undefined): number {
  const code = settings?.currencyCode;
  if (!code || code === 'GBP') return amount;
  const rate = finite(fieldsOf(fieldsOf(settings?.currencyExchangeRates)?.[code])?.rate);
  return rate === undefined ? amount : round2(amount * rate);
}

/** [price, amount] of a level written as a pair or an object; undefined when either is not a number. */
export function levelOf(value: unknown): [number, number] | undefined {
  if (Array.isArray(value)) {
    const price = finite(value[0]);
    const size = finite(value[1]);
    return price === undefined || size === undefined ? undefined : [price, size];
  }
  const fields = fieldsOf(value);
  if (!fields) return undefined;
  const price = finite(fields.price);
  const size = finite(fields.size);
  return price === undefined || size === undefined ? undefined : [price, size];
}

export const hasBothTokens = (runner: Fields | null): boolean =>
  !!textOf(fieldsOf(runner?.backRoute)?.tokenId) && !!textOf(fieldsOf(runner?.layRoute)?.tokenId);

interface KeyReading {
  price: number;
  /** The key a price of this value is written under: ladders look cells up by it. */
  canonical: string;
}

const keyReadings = new Map<string, KeyReading>();
const KEY_READINGS_LIMIT = 50_000;

/**
 * A state key read as a price, remembered: ladders reuse the same few thousand keys, and
 * writing a decimal price as text costs far more than finding it again.
 */
export function readKey(key: string): KeyReading {
  let reading = keyReadings.get(key);
  if (!reading) {
    const price = Number(key);
    const text = String(price);
    reading = { price, canonical: text === key ? key : text };
    if (keyReadings.size >= KEY_READINGS_LIMIT) keyReadings.clear();
    keyReadings.set(key, reading);
  }
  return reading;
}
