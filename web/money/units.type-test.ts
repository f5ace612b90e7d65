// Type-level checks of the money units, run by the type check (tsc --noEmit),
// never executed. Each `@ts-expect-error` line must be refused by the
// compiler: if a change lets it through, the directive itself is unused and
// the type check fails.

import { createExchangeBalanceCache } from '../bets/exchange-balance-cache';
import { takerFee } from '../bets/fees';
import { makePnl } from '../bets/pnl';
import { ticks } from '../ladder/ticks';
import { fractionText } from '../ladder/price-format';
import {
  costOfShares,
  cutToCents,
  displayPriceOfToken,
  microOfUsd,
  parseMicroAmount,
  parseShareAmount,
  sharesForStake,
  sharesOfCost,
  tokenPriceOfDisplay,
  usdOfMicro,
  type DisplayPrice,
  type MicroUsd,
  type Odds,
  type Shares,
  type TokenPrice,
  type Usd,
} from './units';

export function unitChecks(
  shares: Shares,
  usd: Usd,
  token: TokenPrice,
  display: DisplayPrice,
  odds: Odds,
  micro: MicroUsd,
) {
  // The checked conversions and unit rules give the units they promise.
  const bought: Shares | null = sharesForStake(usd, token);
  const cost: Usd = costOfShares(shares, token);
  const afford: Shares = sharesOfCost(usd, token);
  const onRoute: TokenPrice = tokenPriceOfDisplay(display, 'no_token');
  const shown: DisplayPrice = displayPriceOfToken(token, 'no_token');
  const dollars: Usd = usdOfMicro(micro);
  const units: MicroUsd = microOfUsd(usd);
  const balance: Usd | null = parseMicroAmount('5000000');
  const held: Shares | null = parseShareAmount('5000000');
  const fee: Usd = takerFee(shares, token, 0.05);
  const snapped: Odds = ticks.getTick(2.01);
  // A unit still reads as a number wherever a plain number is wanted.
  const plain: number = usd + shares * token;

  // Dollars are not shares.
  // @ts-expect-error: a Usd passed as Shares
  takerFee(usd, token, 0.05);
  // @ts-expect-error: a Usd passed as Shares
  createExchangeBalanceCache().clampToHeld('token', usd);
  // @ts-expect-error: dollars made by a unit rule are not shares
  const notShares: Shares = costOfShares(shares, token);

  // A route's display price is not its token's price.
  // @ts-expect-error: a DisplayPrice passed as a TokenPrice
  sharesForStake(usd, display);
  // @ts-expect-error: a DisplayPrice passed as a TokenPrice
  takerFee(shares, display, 0.05);
  // @ts-expect-error: a TokenPrice passed as a DisplayPrice
  tokenPriceOfDisplay(token, 'no_token');
  // @ts-expect-error: a DisplayPrice passed as Odds
  fractionText(display);

  // A plain number has no unit until a checked conversion gives it one.
  // @ts-expect-error: a plain number passed as Usd
  sharesForStake(10, token);
  // @ts-expect-error: a plain number passed as a TokenPrice
  takerFee(shares, 0.5, 0.05);
  // @ts-expect-error: a plain number passed as a DisplayPrice
  tokenPriceOfDisplay(0.4, 'no_token');
  // @ts-expect-error: a plain number passed as the runner's P&L in dollars
  makePnl({ ticks }).calculateDisplayRunnerExposureAndProfit({}, 3);
  // @ts-expect-error: a plain number passed as Odds
  fractionText(2.5);
  // @ts-expect-error: a plain number passed as Usd
  cutToCents(1.239);

  // Base units are not dollars.
  // @ts-expect-error: MicroUsd passed as Usd
  microOfUsd(micro);
  // @ts-expect-error: Usd passed as MicroUsd
  usdOfMicro(usd);

  return [bought, cost, afford, onRoute, shown, dollars, units, balance, held, fee, snapped, plain, notShares, odds];
}
