// What the balance bar shows of the account's funds, before any drawing: the
// four figures, which of them appear, the refresh title with the age of stale
// figures, and the tooltip.

import type { AccountFunds } from '../funds/account-funds';

/** Below this width the first three labels become icons. */
export const ICONS_BELOW_PX = 520;
export const USDC_E_SHOWN_FROM = 0.01;

export interface BarFigures {
  /** null: unknown, shown as "-- $". */
  portfolio: number | null;
  cash: number | null;
  /** Present only above 0. */
  redeemable: number | null;
  /** Present only from 0.01. */
  usdcE: number | null;
  stale: boolean;
  staleAgeMs: number | null;
}

type FundsView = Partial<
  Pick<
    AccountFunds,
    | 'positionsValue'
    | 'portfolioValue'
    | 'cashBalance'
    | 'collateralBalance'
    | 'redeemableValue'
    | 'usdcEBalance'
    | '_balanceStale'
    | '_balanceStaleAgeMs'
    | '_positionsValueStale'
  >
>;

const known = (v: number | null | undefined): v is number => typeof v === 'number' && Number.isFinite(v);

export function barFigures(funds: FundsView): BarFigures {
  const positions = known(funds.positionsValue)
    ? funds.positionsValue
    : known(funds.portfolioValue)
      ? funds.portfolioValue
      : null;
  const cash = known(funds.cashBalance)
    ? funds.cashBalance
    : known(funds.collateralBalance)
      ? funds.collateralBalance
      : null;
  return {
    portfolio: positions === null && cash === null ? null : (positions ?? 0) + (cash ?? 0),
    cash,
    redeemable: known(funds.redeemableValue) && funds.redeemableValue > 0 ? funds.redeemableValue : null,
    usdcE: known(funds.usdcEBalance) && funds.usdcEBalance >= USDC_E_SHOWN_FROM ? funds.usdcEBalance : null,
    stale: funds._balanceStale === true || funds._positionsValueStale === true,
    staleAgeMs: funds._balanceStale === true && known(funds._balanceStaleAgeMs) ? funds._balanceStaleAgeMs : null,
  };
}

/** Whole minutes with "m" from one minute on, else whole seconds with "s". */
export function staleAge(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return seconds >= 60 ? `${Math.floor(seconds / 60)}m` : `${seconds}s`;
}

export type Translate = (key: string) => string;

export function refreshTitle(figures: BarFigures, t: Translate): string {
  const click = 'Click to refresh balance';
  if (!figures.stale) return click;
  const age = figures.staleAgeMs === null ? '' : ` (${staleAge(figures.staleAgeMs)})`;
  return `${t('account.balanceStale')}${age}\n${click}`;
}

export function barTooltip(figures: BarFigures, money: (v: number | null) => string, t: Translate): string {
  const lines = [`Portfolio: ${money(figures.portfolio)}`, `Cash: ${money(figures.cash)}`];
  if (figures.redeemable !== null) lines.push(`Redeemable: ${money(figures.redeemable)}`);
  if (figures.usdcE !== null) lines.push(`USDC.e: ${money(figures.usdcE)} ${t('account.usdcENote')}`);
  return lines.join('\n');
}

export const usesIcons = (widthPx: number): boolean => widthPx < ICONS_BELOW_PX;
