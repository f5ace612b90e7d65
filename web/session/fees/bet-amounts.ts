// Stake and profit-or-liability of a bet, in both price forms the ladders
// use (probabilities and decimal odds), and small number helpers shared with
// the views that show them.

import { decodeLabelDots } from '../../shell/roles';

export type BetSide = 'back' | 'lay';
export type BetType = 'stake' | 'profit' | 'liability' | 'exposure';

export interface BetAmountsInput {
  side: BetSide;
  odd: number | string;
  size: number | string;
  betType: BetType;
}

export interface BetAmounts {
  odd: number | string;
  profitLiability: string;
  stake: string;
}

/** x rounded to d decimals; −0 comes out as 0. */
export function round2(x: number, d = 2): number {
  const scale = 10 ** d;
  const rounded = Math.round(x * scale) / scale;
  return rounded === 0 ? 0 : rounded;
}

// An amount without a finite value of 0 or more (odds of 1, a size that is
// not a number) must never reach an input field as "Infinity" or "NaN".
const amountText = (x: number): string => (Number.isFinite(x) && x >= 0 ? round2(x).toFixed(2) : '0.00');

/** Whether the size names the target (profit or liability) rather than the stake. */
function sizeIsTarget(side: BetSide, betType: BetType, probability: boolean): boolean {
  if (probability) {
    return (
      betType === 'profit' || (betType === 'exposure' && side === 'back') || (betType === 'stake' && side === 'lay')
    );
  }
  return (
    betType === 'exposure' || (betType === 'profit' && side === 'back') || (betType === 'liability' && side === 'lay')
  );
}

export function betAmounts({ side, odd, size, betType }: BetAmountsInput): BetAmounts {
  const price = Number(odd);
  const amount = typeof size === 'string' && size.trim() === '' ? Number.NaN : Number(size);
  const probability = price > 0 && price < 1;
  // The target won per unit staked: profit for a back bet, liability for a lay bet.
  const perStake = probability ? (side === 'back' ? (1 - price) / price : price / (1 - price)) : price - 1;
  const target = sizeIsTarget(side, betType, probability);
  const stake = target ? amount / perStake : amount;
  const profitLiability = target ? amount : amount * perStake;
  return { odd, profitLiability: amountText(profitLiability), stake: amountText(stake) };
}

export interface CurrencySettings {
  currencyExchangeRates?: Record<string, unknown> | null;
  currencyCode?: string | null;
}

/** Amounts are kept in GBP; other display currencies go through the rate table. */
export function convertCurrency(amount: number, { currencyExchangeRates, currencyCode }: CurrencySettings): number {
  if (!currencyCode || currencyCode === 'GBP' || !currencyExchangeRates) return amount;
  const rate = currencyExchangeRates[currencyCode];
  return typeof rate === 'number' && Number.isFinite(rate) ? round2(amount * rate) : amount;
}

export function compareBy<K extends string>(key: K, kind: string = 'int') {
  return (a: Record<K, unknown>, b: Record<K, unknown>): number => {
    const x = a[key];
    const y = b[key];
    if (kind === 'int') return (x as number) - (y as number);
    return (x as number | string) < (y as number | string)
      ? -1
      : (x as number | string) > (y as number | string)
        ? 1
        : 0;
  };
}

/** Window labels cannot hold ".", so market ids write it as "__dot__". */
export const escapeLabelDots = (text: string): string => text.replaceAll('.', '__dot__');
export const unescapeLabelDots = decodeLabelDots;
