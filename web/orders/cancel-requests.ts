// Cancels, the order re-query and the move of an order to a new price, as
// the request layer sends them. A cancel answer names the ids it cancelled
// and the ones it did not, with a reason each; a rate-limited cancel arms
// the cool-down like a refused order, although cancels themselves are never
// held back by it. A move is a cancel followed by a placement: not atomic,
// so a placement that fails after the cancel says so on its error.

import { throwOnClientError } from './client-answers';
import type { PlacedAnswer } from './post-loop';
import type { RateLimitCooldown } from './rate-limit-cooldown';
import { withTimeout } from './with-timeout';
import type { PlaceBetRequest } from './bet-requests';

export const CANCEL_TIMEOUT_MS = 15_000;
export const ORDER_REQUERY_TIMEOUT_MS = 4_000;
export const NOT_CANCELED_TEXT = 'Order could not be canceled';
export const NOT_MOVED_TEXT = "Couldn't cancel — order not moved";

type Bag = Record<string, unknown>;

export interface CancelClient {
  cancelOrder(query: { orderID: string }): Promise<unknown>;
  cancelOrders(ids: readonly string[]): Promise<unknown>;
  cancelMarketOrders(query: { market?: string; asset_id?: string }): Promise<unknown>;
  cancelAll(): Promise<unknown>;
  getOrder(id: string): Promise<unknown>;
}

export interface CancelResult {
  success: boolean;
  orderId: string;
  reason?: string;
  [field: string]: unknown;
}

export interface BatchCancelAnswer {
  success: boolean;
  canceled: unknown[];
  not_canceled: Record<string, unknown>;
  [field: string]: unknown;
}

export interface ReplaceRequest {
  orderId: string;
  tokenId: string;
  side: string;
  newPrice: number;
  size: number;
  orderType?: string;
  tickSize?: unknown;
  negRisk?: unknown;
  knownNegRisk?: unknown;
  knownPositionShares?: unknown;
}

export interface MoveFailure extends Error {
  oldOrderCancelled?: true;
  cancelledOrderId?: string;
}

export interface CancelRequestsDeps {
  client: () => Promise<{ client: unknown }>;
  placeBet: (request: PlaceBetRequest) => Promise<PlacedAnswer>;
  cooldown: Pick<RateLimitCooldown, 'isRateLimited' | 'arm' | 'status'>;
  isV2Token: (tokenId: string) => boolean;
  v2OrdersOff: () => boolean;
  v2OffText: string;
  now: () => number;
}

const asBag = (value: unknown): Bag | undefined =>
  typeof value === 'object' && value !== null ? (value as Bag) : undefined;
const idText = (value: unknown): string =>
  typeof value === 'string' ? value.trim() : typeof value === 'number' && Number.isFinite(value) ? String(value) : '';

/** The ids an answer cancelled, as texts. */
export const canceledIds = (answer: unknown): string[] => {
  const listed = asBag(answer)?.canceled;
  return Array.isArray(listed) ? listed.map(idText).filter((id) => id !== '') : [];
};

/** The refused ids of an answer with their reasons; a plain list of ids carries none. */
export function notCanceledOf(answer: unknown): Record<string, unknown> {
  const listed = asBag(answer)?.not_canceled;
  if (Array.isArray(listed)) return Object.fromEntries(listed.map((id) => [idText(id), NOT_CANCELED_TEXT]));
  return asBag(listed) ? { ...(listed as Bag) } : {};
}

export const reasonText = (reason: unknown): string =>
  typeof reason === 'string' && reason.trim() !== '' ? reason : NOT_CANCELED_TEXT;

export function makeCancelRequests(deps: CancelRequestsDeps) {
  async function send(label: string, fallback: string, run: (client: CancelClient) => Promise<unknown>) {
    try {
      const { client } = await deps.client();
      const answer = await withTimeout(Promise.resolve(run(client as CancelClient)), CANCEL_TIMEOUT_MS, label);
      return asBag(throwOnClientError(answer, fallback)) ?? {};
    } catch (error) {
      if (deps.cooldown.isRateLimited(error)) deps.cooldown.arm(error);
      throw error;
    }
  }

  async function cancelBet({ orderId }: { orderId: unknown }): Promise<CancelResult> {
    const id = idText(orderId);
    const answer = await send('cancel', 'Cancel failed', (client) => client.cancelOrder({ orderID: id }));
    const refused = notCanceledOf(answer);
    if (Object.hasOwn(refused, id)) return { success: false, orderId: id, reason: reasonText(refused[id]) };
    if (!canceledIds(answer).includes(id)) return { success: false, orderId: id, reason: NOT_CANCELED_TEXT };
    return { ...answer, success: true, orderId: id };
  }

  async function cancelBetsBatch({ orderIds }: { orderIds: readonly unknown[] }): Promise<BatchCancelAnswer> {
    const ids = [...new Set((orderIds ?? []).map(idText).filter((id) => id !== ''))];
    if (ids.length === 0) return { success: true, canceled: [], not_canceled: {} };
    const answer = await send('batch cancel', 'Batch cancel failed', (client) => client.cancelOrders(ids));
    const refused = notCanceledOf(answer);
    return {
      ...answer,
      canceled: canceledIds(answer),
      not_canceled: refused,
      success: Object.keys(refused).length === 0,
    };
  }

  async function cancelAllBets({ conditionId, assetId }: { conditionId?: unknown; assetId?: unknown } = {}) {
    const market = idText(conditionId);
    const asset = idText(assetId);
    const answer =
      market || asset
        ? await send('cancel market orders', 'Cancel all failed', (client) =>
            client.cancelMarketOrders({ ...(market ? { market } : {}), ...(asset ? { asset_id: asset } : {}) }),
          )
        : await send('cancel all', 'Cancel all failed', (client) => client.cancelAll());
    return { ...answer, success: true as const };
  }

  /** The exchange's record of one order; an error-shaped answer is passed on for the verdict to read. */
  async function getOrder({ orderId }: { orderId: unknown }): Promise<unknown> {
    const { client } = await deps.client();
    return withTimeout(
      Promise.resolve((client as CancelClient).getOrder(idText(orderId))),
      ORDER_REQUERY_TIMEOUT_MS,
      'order re-query',
    );
  }

  async function replaceBet(request: ReplaceRequest): Promise<PlacedAnswer> {
    const side = idText(request.side).toUpperCase();
    const cooling = deps.cooldown.status(deps.now());
    if (cooling.active && side !== 'SELL') throw new Error(cooling.message);
    if (deps.isV2Token(idText(request.tokenId)) && deps.v2OrdersOff()) throw new Error(deps.v2OffText);

    const cancelled = await cancelBet({ orderId: request.orderId });
    if (!cancelled.success) throw new Error(NOT_MOVED_TEXT);
    try {
      return await deps.placeBet({
        tokenId: request.tokenId,
        side,
        price: request.newPrice,
        size: request.size,
        orderType: request.orderType ?? 'GTC',
        tickSize: request.tickSize,
        negRisk: request.negRisk,
        knownNegRisk: request.knownNegRisk,
        knownPositionShares: request.knownPositionShares,
      });
    } catch (error) {
      const marked = (error instanceof Error ? error : new Error(String(error))) as MoveFailure;
      marked.oldOrderCancelled = true;
      marked.cancelledOrderId = cancelled.orderId;
      throw marked;
    }
  }

  return {
    cancelBet,
    cancelBetsBatch,
    cancelAllBets,
    getOrder,
    replaceBet,
    updateBet: async () => ({ success: true as const }),
  };
}

export type CancelRequests = ReturnType<typeof makeCancelRequests>;
