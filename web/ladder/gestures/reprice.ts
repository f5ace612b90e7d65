// Moving a resting order by dragging its pill to another row. A move is a
// cancel and a new placement; when the placement fails the order is put back
// at its old price. Every outcome but a clean move is told to the trader,
// since an order may have been cancelled and not replaced.

import { tokenPriceOfDisplay, type DisplayPrice, type RouteType } from '../../money/units';
import type { BetRecord } from '../../bets/bet-record';
import type { StoreRunner } from '../ladder-store';
import type { StakeSide } from '../stakes';

export const REPRICE_ACTIVE_PX = 4;
export const REPRICE_MIN_SHARES = 5;
export const MARKER_OPACITY = 0.75;
export const INVALID_MARKER_OPACITY = 0.25;

export const REPRICE_TEXTS = Object.freeze({
  switchSide: 'Drop on the same side to move an order',
  invalidDrop: 'Drop on a price in the same column',
  notAccepting: 'The market is not accepting orders right now.',
  cannotMove: 'Could not move that order here.',
  tooSmall: (min: number) => `Too small to move — minimum is ${min} shares`,
  filled: 'Already filled — nothing to move',
  cancelFailed: "Couldn't cancel — order not moved",
  unconfirmed: 'Move not confirmed — check your open orders',
  restored: 'Not moved — re-placed at its old price',
  notRestored: 'Order cancelled, not re-placed — check orders',
});

export interface RepricePick {
  price: number;
  side: StakeSide;
  orders: BetRecord[];
}

export type DropZone = StakeSide | 'price' | undefined;

export type DropDecision =
  | { action: 'move'; side: StakeSide; fromPrice: number; toPrice: number; orders: BetRecord[] }
  | {
      action: 'switch';
      fromSide: StakeSide;
      toSide: StakeSide;
      fromPrice: number;
      toPrice: number;
      orders: BetRecord[];
    }
  | { action: 'invalid' };

/** The zone of a target column: a depth column by its key, nothing for P&L, the price zone otherwise. */
export function dropZoneOf(columnKey: string | undefined): DropZone {
  if (columnKey === 'lay' || columnKey === 'back') return columnKey;
  if (columnKey === undefined || columnKey === 'pnl') return undefined;
  return 'price';
}

export function dropDecision(
  pick: RepricePick | undefined,
  target: { price: number | undefined; zone: DropZone },
): DropDecision {
  const { price, zone } = target;
  if (!pick?.side || price === undefined || zone === undefined || Math.abs(price - pick.price) < 1e-9)
    return { action: 'invalid' };
  if (zone === 'price' || zone === pick.side)
    return { action: 'move', side: pick.side, fromPrice: pick.price, toPrice: price, orders: pick.orders };
  return {
    action: 'switch',
    fromSide: pick.side,
    toSide: zone,
    fromPrice: pick.price,
    toPrice: price,
    orders: pick.orders,
  };
}

export type RepricePlan =
  | {
      ok: true;
      shares: number;
      notional: number;
      fromNotional: number | undefined;
      displaySide: StakeSide;
      fromPrice: number;
      toPrice: number;
      isClose: boolean;
      sellTokenId?: string;
      routeType?: RouteType;
    }
  | { ok: false; reason: 'nothing-remaining' | 'below-min-size' | 'no-route' | 'bad-price' };

type Route = { tokenId?: unknown; routeType?: unknown } | null | undefined;
const num = (v: unknown): number | undefined => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : undefined;
};
const tokenOf = (route: Route): string => (typeof route?.tokenId === 'string' ? route.tokenId : '');

export function remainingShares(order: BetRecord): number {
  const remaining = num(order.sizeRemaining);
  if (remaining !== undefined) return Math.max(0, remaining);
  return Math.max(0, (num(order.size) ?? 0) - (num(order.sizeMatched) ?? 0));
}

const tokenPrice = (price: number, routeType: RouteType): number | undefined => {
  if (!(price > 0 && price < 1)) return undefined;
  const p = tokenPriceOfDisplay(price as DisplayPrice, routeType) as number;
  return p > 0 ? p : undefined;
};

export function planReprice({
  runnerData,
  order,
  displaySide,
  toPrice,
  minShares = REPRICE_MIN_SHARES,
}: {
  runnerData: StoreRunner | undefined;
  order: BetRecord;
  displaySide: StakeSide;
  toPrice: number;
  minShares?: number;
}): RepricePlan {
  const shares = remainingShares(order);
  if (!(shares > 0)) return { ok: false, reason: 'nothing-remaining' };
  if (shares < minShares) return { ok: false, reason: 'below-min-size' };
  const back = runnerData?.backRoute as Route;
  const lay = runnerData?.layRoute as Route;
  const route = displaySide === 'back' ? back : lay;
  if (!tokenOf(back) || !tokenOf(lay) || (route?.routeType !== 'yes_token' && route?.routeType !== 'no_token'))
    return { ok: false, reason: 'no-route' };
  const routeType = route.routeType as RouteType;
  const to = tokenPrice(toPrice, routeType);
  if (to === undefined) return { ok: false, reason: 'bad-price' };
  const fromPrice = num(order._displayPrice ?? order.price) ?? 0;
  const from = tokenPrice(fromPrice, routeType);
  const base = {
    ok: true as const,
    shares,
    notional: shares * to,
    fromNotional: from === undefined ? undefined : shares * from,
    displaySide,
    fromPrice,
    toPrice,
  };
  if (String(order.rawSide ?? '').toUpperCase() !== 'SELL') return { ...base, isClose: false };
  const own = typeof order.tokenId === 'string' ? order.tokenId : '';
  const sellTokenId = [tokenOf(back), tokenOf(lay)].includes(own) ? own : tokenOf(route);
  if (!sellTokenId) return { ok: false, reason: 'no-route' };
  const sellRoute = sellTokenId === tokenOf(lay) ? lay : back;
  return {
    ...base,
    isClose: true,
    sellTokenId,
    routeType: sellRoute?.routeType === 'no_token' ? 'no_token' : 'yes_token',
  };
}

export type RepriceOutcome =
  'moved' | 'cancel-failed' | 'place-unconfirmed' | 'restored' | 'restore-unconfirmed' | 'not-restored';

export const OUTCOME_TEXT: Readonly<Record<Exclude<RepriceOutcome, 'moved'>, string>> = Object.freeze({
  'cancel-failed': REPRICE_TEXTS.cancelFailed,
  'place-unconfirmed': REPRICE_TEXTS.unconfirmed,
  'restore-unconfirmed': REPRICE_TEXTS.unconfirmed,
  restored: REPRICE_TEXTS.restored,
  'not-restored': REPRICE_TEXTS.notRestored,
});

export interface RepriceBetService {
  cancelBet?: (request: { bets: BetRecord[]; marketId: string }) => unknown;
  placeBet?: (instructions: Record<string, unknown>, market: Record<string, unknown>, ...rest: unknown[]) => unknown;
}

/** A cancel answer counts only as a non-empty list with no failed element. */
function cancelled(answer: unknown): boolean {
  if (!Array.isArray(answer) || answer.length === 0) return false;
  return answer.every((a) => !(a && typeof a === 'object' && (a as { success?: unknown }).success === false));
}

type Placed = 'placed' | 'unconfirmed' | 'failed';
function placedOf(answer: unknown): Placed {
  if (!answer || typeof answer !== 'object') return 'failed';
  const a = answer as { error?: unknown; unconfirmed?: unknown; answerLost?: unknown };
  if (a.unconfirmed === true || a.answerLost === true) return 'unconfirmed';
  return a.error ? 'failed' : 'placed';
}

export async function executeReprice({
  betService,
  order,
  plan,
  marketId,
  selectionId,
  runner,
  market,
  settings,
  soundService,
}: {
  betService: RepriceBetService;
  order: BetRecord;
  plan: Extract<RepricePlan, { ok: true }>;
  marketId: string;
  selectionId: string;
  runner: StoreRunner | undefined;
  market: Record<string, unknown>;
  settings: unknown;
  soundService?: unknown;
}): Promise<RepriceOutcome> {
  try {
    const answer = await betService.cancelBet?.({ bets: [order], marketId });
    if (!cancelled(answer)) return 'cancel-failed';
  } catch {
    return 'cancel-failed';
  }
  const extras = { soundService };
  const place = async (atPrice: number, notional: number): Promise<Placed> => {
    try {
      if (typeof betService.placeBet !== 'function') return 'failed';
      if (plan.isClose) {
        const token = tokenPrice(atPrice, plan.routeType ?? 'yes_token');
        if (token === undefined) return 'failed';
        const side: StakeSide = plan.routeType === 'no_token' ? 'lay' : 'back';
        return placedOf(
          await betService.placeBet(
            {
              tokenId: plan.sellTokenId,
              side: 'SELL',
              price: token,
              size: plan.shares,
              selectionId,
              marketId,
              disableSmartRoute: true,
              displayIntent: { side, displayPrice: atPrice, isCloseOrder: true },
            },
            market,
            settings,
            extras,
          ),
        );
      }
      const typed = typeof order.displayTypedValue === 'number' ? order.displayTypedValue : undefined;
      const size = typeof order.size === 'number' && order.size > 0 ? order.size : plan.shares;
      const scaledTyped =
        typed !== undefined ? Math.round(typed * Math.min(1, plan.shares / size) * 1e6) / 1e6 : undefined;
      return placedOf(
        await betService.placeBet(
          {
            side: plan.displaySide,
            price: atPrice,
            size: notional,
            displayStakeValue: notional,
            selectionId,
            marketId,
            runnerData: runner,
            disableSmartRoute: true,
            ...(scaledTyped !== undefined && scaledTyped > 0 ? { displayTypedValue: scaledTyped } : {}),
          },
          market,
          settings,
          extras,
        ),
      );
    } catch {
      return 'failed';
    }
  };
  const moved = await place(plan.toPrice, plan.notional);
  if (moved === 'placed') return 'moved';
  if (moved === 'unconfirmed') return 'place-unconfirmed';
  if (plan.fromNotional === undefined || !(plan.fromPrice > 0)) return 'not-restored';
  const restored = await place(plan.fromPrice, plan.fromNotional);
  return restored === 'placed' ? 'restored' : restored === 'unconfirmed' ? 'restore-unconfirmed' : 'not-restored';
}

// ---- the drag ---------------------------------------------------------------------

export interface PointerPoint {
  clientX: number;
  clientY: number;
}

export interface DropTarget {
  rowIndex: number;
  price: number;
  columnKey: string | undefined;
}

export interface RepriceMarker {
  rowIndex: number;
  opacity: number;
}

type Listening = Pick<Document, 'addEventListener' | 'removeEventListener'>;

/**
 * One drag of a pill: captured document listeners from the press until
 * release or Escape, active past 4 px, a marker on the target row.
 */
export function createRepriceDrag(deps: {
  doc: Listening;
  targetAt(point: PointerPoint): DropTarget | undefined;
  setCursor(cursor: string): void;
  setMarker(marker: RepriceMarker | null): void;
  /** An active drag ended (released or cancelled): clicks are ignored for a while. */
  ended(): void;
  drop(decision: DropDecision): void;
}) {
  let current: {
    pick: RepricePick;
    x: number;
    y: number;
    active: boolean;
    decision: DropDecision;
    stop: () => void;
  } | null = null;

  function finish(release: boolean) {
    const drag = current;
    if (!drag) return;
    current = null;
    drag.stop();
    deps.setCursor('');
    deps.setMarker(null);
    if (!drag.active) return;
    deps.ended();
    if (release) deps.drop(drag.decision);
  }

  function move(point: PointerPoint) {
    const drag = current;
    if (!drag) return;
    if (!drag.active && Math.hypot(point.clientX - drag.x, point.clientY - drag.y) <= REPRICE_ACTIVE_PX) return;
    drag.active = true;
    const target = deps.targetAt(point);
    drag.decision = dropDecision(drag.pick, { price: target?.price, zone: dropZoneOf(target?.columnKey) });
    const invalid = drag.decision.action === 'invalid';
    deps.setCursor(invalid ? 'not-allowed' : 'grabbing');
    deps.setMarker(
      target ? { rowIndex: target.rowIndex, opacity: invalid ? INVALID_MARKER_OPACITY : MARKER_OPACITY } : null,
    );
  }

  return {
    get active() {
      return current?.active === true;
    },
    start(pick: RepricePick, point: PointerPoint) {
      finish(false);
      const onMove = (e: Event) => move(e as MouseEvent);
      const onUp = () => finish(true);
      const onKey = (e: Event) => {
        if ((e as KeyboardEvent).key === 'Escape') finish(false);
      };
      deps.doc.addEventListener('mousemove', onMove);
      deps.doc.addEventListener('mouseup', onUp);
      deps.doc.addEventListener('keydown', onKey);
      current = {
        pick,
        x: point.clientX,
        y: point.clientY,
        active: false,
        decision: { action: 'invalid' },
        stop: () => {
          deps.doc.removeEventListener('mousemove', onMove);
          deps.doc.removeEventListener('mouseup', onUp);
          deps.doc.removeEventListener('keydown', onKey);
        },
      };
    },
    dispose: () => finish(false),
  };
}

// ---- what a drop does -------------------------------------------------------------

export interface RepricerDeps {
  marketId: string;
  selectionId: string;
  readRunner(): StoreRunner | undefined;
  /** "open", "suspended" or "closed". */
  marketState(): string;
  market(): Record<string, unknown>;
  settings(): Record<string, unknown>;
  soundService?: unknown;
  betService(): RepriceBetService | undefined;
  repaintBurst(): void;
  notices: { error(text: string): void; info(text: string): void };
}

/**
 * The drop of a drag. Refusals and outcomes are told in the window of the
 * gesture (muted with the trader's error switch): a move that cancelled an
 * order and could not place it must never be silent.
 */
export function createRepricer(deps: RepricerDeps) {
  let busy = false;
  const muted = () =>
    (deps.settings().global as { blockMarketErrors?: unknown } | undefined)?.blockMarketErrors === true;
  const error = (text: string) => {
    if (!muted()) deps.notices.error(text);
  };
  const info = (text: string) => {
    if (!muted()) deps.notices.info(text);
  };

  async function reprice(decision: Extract<DropDecision, { action: 'move' }>): Promise<RepriceOutcome | undefined> {
    if (busy) return undefined;
    if (deps.marketState() !== 'open') {
      error(REPRICE_TEXTS.notAccepting);
      return undefined;
    }
    const order = decision.orders[0];
    const service = deps.betService();
    if (!order || !service) {
      error(REPRICE_TEXTS.cannotMove);
      return undefined;
    }
    const runner = deps.readRunner();
    const plan = planReprice({ runnerData: runner, order, displaySide: decision.side, toPrice: decision.toPrice });
    if (!plan.ok) {
      error(
        plan.reason === 'below-min-size'
          ? REPRICE_TEXTS.tooSmall(REPRICE_MIN_SHARES)
          : plan.reason === 'nothing-remaining'
            ? REPRICE_TEXTS.filled
            : REPRICE_TEXTS.cannotMove,
      );
      return undefined;
    }
    busy = true;
    try {
      const outcome = await executeReprice({
        betService: service,
        order,
        plan,
        marketId: deps.marketId,
        selectionId: deps.selectionId,
        runner,
        market: deps.market(),
        settings: deps.settings(),
        soundService: deps.soundService,
      });
      if (outcome !== 'moved') error(OUTCOME_TEXT[outcome]);
      return outcome;
    } finally {
      busy = false;
      deps.repaintBurst();
    }
  }

  return {
    get busy() {
      return busy;
    },
    drop(decision: DropDecision): Promise<RepriceOutcome | undefined> {
      if (decision.action === 'switch') info(REPRICE_TEXTS.switchSide);
      else if (decision.action === 'invalid') error(REPRICE_TEXTS.invalidDrop);
      else return reprice(decision);
      return Promise.resolve(undefined);
    },
  };
}
