// The post of a placement, once: a market buy by dollar amount, anything else
// as a limit order, raced against its time-out. An answer that may have been
// lost is reported to the caller, who blocks the identical order for a
// while: the order may be working on the exchange.

import type { OrderOptions, UserMarketOrder, UserOrder } from '../session/clob/orders';
import { floorToDecimals, type Shares } from '../money/units';
import { recordInstantFillOfAnswer, type SettledOnly } from './balance-checks';
import { orderIdOf, throwOnClientError } from './client-answers';
import { marketOrderArguments, TRY_AGAIN_TEXT } from './order-options';
import { answerLostError, isAnswerPossiblyLost } from './status-codes';
import { orderWindowState, type OrderWindowState } from './window-state';
import { withTimeout } from './with-timeout';

export const POST_TIMEOUT_MS = 15_000;
export const NOT_CONFIRMED_TEXT = 'Not confirmed — check your open orders';
const MARKET_LOOKUP_FAILURE = /failed to (resolve condition id|fetch market info)/i;

export interface PostClient {
  createAndPostOrder(args: UserOrder, options: OrderOptions, orderType?: string): Promise<unknown>;
  createAndPostMarketOrder(args: UserMarketOrder, options: OrderOptions, orderType?: string): Promise<unknown>;
}

export interface PostInput {
  client: PostClient;
  order: UserOrder;
  options: Required<Pick<OrderOptions, 'tickSize' | 'version'>> & Pick<OrderOptions, 'negRisk'>;
  orderType: string;
  settledOnly: SettledOnly | null;
  /** Called when the answer may have been lost, before the failure is thrown. */
  onAnswerLost: () => void;
  now?: () => number;
  state?: OrderWindowState;
}

export type PlacedAnswer = Record<string, unknown> & {
  orderId: string;
  _signedSize: number;
  _settledOnly?: SettledOnly;
};

export async function postOrderOnce({
  client,
  order,
  options,
  orderType,
  settledOnly,
  onAnswerLost,
  now = Date.now,
  state = orderWindowState,
}: PostInput): Promise<PlacedAnswer> {
  const market = marketOrderArguments({ order, tickSize: options.tickSize, orderType });
  let answer: unknown;
  try {
    const posting = market
      ? client.createAndPostMarketOrder(market, options, market.orderType)
      : client.createAndPostOrder(order, options, orderType);
    answer = throwOnClientError(
      await withTimeout(Promise.resolve(posting), POST_TIMEOUT_MS, 'order placement'),
      'Order placement failed',
    );
  } catch (error) {
    if (isAnswerPossiblyLost(error)) {
      onAnswerLost();
      throw answerLostError(error);
    }
    if (market && MARKET_LOOKUP_FAILURE.test(error instanceof Error ? error.message : String(error))) {
      throw new Error(TRY_AGAIN_TEXT, { cause: error });
    }
    throw error;
  }

  const orderId = orderIdOf(answer);
  if (!orderId) throw new Error(NOT_CONFIRMED_TEXT);
  recordInstantFillOfAnswer(order.tokenID, order.side, answer, now(), state);
  const signedSize = market ? order.size : floorToDecimals(order.size as Shares, 2);
  const placed: PlacedAnswer = { ...(answer as Record<string, unknown>), orderId, _signedSize: signedSize };
  if (settledOnly) placed._settledOnly = { shares: signedSize as Shares, requested: settledOnly.requested };
  return placed;
}
