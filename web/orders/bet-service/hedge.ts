// The bet service's hedge clicks: one hedge at a time per runner pair, a
// check that earlier hedges really settled before another is sent, the
// record of recent hedge orders the planner needs, and the typed-stake path
// that `placeBet` takes when a click carries `asTyped`. A hedge is sent only
// when the program is sure what the earlier ones did: doubling a hedge on
// real money leaves the user with the opposite position.

import {
  createHedgePlanner,
  hedgePairKey,
  isHedgeRefusal,
  newestFirst,
  reconcileHedgeOrders,
  type FlattenPlan,
  type HedgePlanner,
  type HedgeRefusal,
  type HedgeRunner,
  type OrderSummary,
  type RecentHedgeOrder,
} from '../hedge-planner';
import { exchangeBalanceCache, type HeldReading } from '../../bets/exchange-balance-cache';
import { closeOverlayShares, pageOrderStores } from '../../bets/page-order-stores';
import type { SmartCloseArgs, SmartRoutedClose } from '../../bets/smart-close';
import { cancelLatches } from '../../session/frontdoor/cancel-latches';
import { orderFromInstructions, runnersOf, type BetInstructions, type MarketDefinitions } from './order-from-bet';
import type { PlaceResult } from './bet-service';
import { minimumOrderShares } from './texts';

export const HEDGE_WAIT_MS = 3_000;
export const HEDGE_RELEASE_MS = 30_000;
export const RECENT_BUY_MS = 30 * 60_000;
export const RECENT_OTHER_MS = 15_000;
export const FIRST_SIGHTING_MS = 60_000;
export const FRESH_FILL_MS = 5_000;
export const MAX_REQUERIES = 8;

export const HEDGE_TEXTS = Object.freeze({
  stillSending: 'Hedge not placed — the last one is still being sent. Click again.',
  failed: "Couldn't place your hedge — try again",
  notConfirmed: "Couldn't confirm your hedge — click again",
  justFilled: 'Your hedge just filled — check your position before clicking again',
  pairOnly: 'Fully hedged — nothing to cash out',
  badPrice: 'No price at that row — pick a live price',
  notTradable: "This runner can't be cashed out",
  sharesNotConfirmed: 'Shares not confirmed yet — try again',
});

export const dustText = (minimum: number) => `Under ${minimum} shares — settles at resolution`;
export const buyUnderMinimumText = (minimum: number) => `Under ${minimum} shares on the other side here — not placed`;

export interface PairEntry {
  onTime: boolean;
  leave(): void;
}

/** The window's hedge memory: the per-pair queue, recent hedge orders and first sightings of unseen fills. */
export function createHedgeState({
  now = Date.now,
  isCancelled = () => false,
}: { now?: () => number; isCancelled?: (orderId: string) => boolean } = {}) {
  const chains = new Map<string, { tail: Promise<void>; open: number }>();
  const recent = new Map<string, RecentHedgeOrder>();
  const sightings = new Map<string, number>();

  async function enterPair(pairKey: string): Promise<PairEntry> {
    const chain = chains.get(pairKey);
    let release!: () => void;
    const left = new Promise<void>((resolve) => (release = resolve));
    const before = chain?.tail;
    // The next hedge waits for this one and every one before it, so a late
    // entry never lets a third hedge past one still being sent.
    const tail = before ? Promise.all([before, left]).then(() => undefined) : left;
    if (chain) {
      chain.tail = tail;
      chain.open += 1;
    } else chains.set(pairKey, { tail, open: 1 });

    let onTime = true;
    if (before) {
      let timer: ReturnType<typeof setTimeout> | undefined;
      onTime = await Promise.race([
        before.then(() => true),
        new Promise<boolean>((resolve) => (timer = setTimeout(() => resolve(false), HEDGE_WAIT_MS))),
      ]);
      clearTimeout(timer);
    }
    let done = false;
    const leave = () => {
      if (done) return;
      done = true;
      clearTimeout(hung);
      release();
      const current = chains.get(pairKey);
      if (current && --current.open <= 0) chains.delete(pairKey);
    };
    const hung = setTimeout(leave, HEDGE_RELEASE_MS);
    return { onTime, leave };
  }

  function prune(): void {
    const at = now();
    for (const [id, order] of recent)
      if (at - order.placedAt >= (order.side === 'BUY' ? RECENT_BUY_MS : RECENT_OTHER_MS)) recent.delete(id);
    for (const [id, seen] of sightings) if (at - seen >= FIRST_SIGHTING_MS) sightings.delete(id);
  }

  return {
    enterPair,
    /** The pair's recent hedge orders, leaving out those on their way out. */
    recentOf(pairKey: string): RecentHedgeOrder[] {
      prune();
      return [...recent.values()].filter((o) => o.pairKey === pairKey && !isCancelled(o.orderId));
    },
    record(order: RecentHedgeOrder): void {
      if (order.orderId) recent.set(order.orderId, order);
    },
    forget(orderId: string): void {
      recent.delete(orderId);
    },
    /** When an unseen fill of the order was first reported. */
    firstSeen(orderId: string): number {
      prune();
      const at = sightings.get(orderId);
      if (at !== undefined) return at;
      sightings.set(orderId, now());
      return now();
    },
  };
}

export type HedgeState = ReturnType<typeof createHedgeState>;

/** The window's one hedge memory: every bet service the window builds shares it. */
export const pageHedgeState: HedgeState = createHedgeState({ isCancelled: (id) => cancelLatches.isOwnCancelled(id) });

/** The planner over the window's balance cache, committed sells and cancel marks. */
export const pageHedgePlanner: HedgePlanner = createHedgePlanner({
  readHeldBalance: (token, options) => exchangeBalanceCache.readHeldBalance(token, options),
  requestHeldRefresh: (token, reason) => exchangeBalanceCache.requestHeldRefresh(token, reason),
  overlayShares: (runner, key) => closeOverlayShares(runner, key, Date.now()),
  committedSells: (input) => pageOrderStores().committedSells.committedSells(input),
  isCancelled: (id) => cancelLatches.isOwnCancelled(id),
});

/** The smart-routed close of a typed click over the window's stores (the close paths plan with the same one). */
export function pageSmartClose(args: SmartCloseArgs): SmartRoutedClose | null {
  return pageOrderStores().smartClose.planSmartRoutedClose(args);
}

export interface HedgeReadState {
  runnerData?: HedgeRunner | null;
  marketData?: (MarketDefinitions & { status?: unknown }) | null;
  marketDefinitions?: MarketDefinitions | null;
}

export interface PlaceHedgeInput {
  displayPrice?: unknown;
  readState?: () => HedgeReadState | null | undefined;
}

export interface HedgeFlowDeps {
  state: HedgeState;
  planner: HedgePlanner;
  placeBet(instructions: BetInstructions, market: MarketDefinitions | null | undefined): Promise<PlaceResult>;
  passesV2(instructions: BetInstructions, market: MarketDefinitions | null | undefined): boolean;
  getOrder?: (orderId: string) => Promise<unknown>;
  markCancelPending(orderId: string): void;
  forgetPendingSell(orderId: string): void;
  requestResync(request: { marketId?: string; tokenId?: string; reason: string }): unknown;
  requestHeldRefresh(tokenId: string, reason: string): unknown;
  readHeldBalance(tokenId: string): HeldReading | null;
  /** The smart-routed close a typed click would make, or null (the close planner's). */
  smartClose(args: SmartCloseArgs): SmartRoutedClose | null;
  /** Whether a close of the key is being placed or still settling (the close paths' guards). */
  closeBusy?: (closeKey: string) => boolean;
  settings: () => Record<string, unknown> | null | undefined;
  showError(text: string): void;
  /** Information that the user may mute. */
  showMutableInfo(text: string): void;
  showInfo(text: string): void;
  log(text: string, detail?: unknown): void;
  now?: () => number;
}

type Bag = Record<string, unknown>;

const text = (v: unknown): string =>
  typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '';
const upper = (v: unknown) => text(v).toUpperCase();
const n0 = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);

const isGood = (answer: PlaceResult | undefined): answer is Exclude<PlaceResult, null> & Bag =>
  !!answer && typeof answer === 'object' && !(answer as Bag).error && !!text((answer as Bag).orderId);

export function createHedgeFlow(deps: HedgeFlowDeps) {
  const now = deps.now ?? Date.now;
  const section = (name: string) => (deps.settings()?.[name] ?? null) as Bag | null;

  function showRefusal(plan: HedgeRefusal, runner: HedgeRunner): void {
    switch (plan.refused) {
      case 'pair-only':
        return deps.showMutableInfo(HEDGE_TEXTS.pairOnly);
      case 'dust':
        return deps.showMutableInfo(dustText(plan.minimum));
      case 'buy-under-minimum':
        return deps.showMutableInfo(buyUnderMinimumText(plan.minimum));
      case 'bad-price':
        return deps.showInfo(HEDGE_TEXTS.badPrice);
      case 'not-tradable':
        return deps.showInfo(HEDGE_TEXTS.notTradable);
      default: {
        // Nothing to hedge is only said when a token's balance is still in doubt.
        const tokens = [text(runner.backRoute?.tokenId), text(runner.layRoute?.tokenId)];
        const doubtful = tokens.some((token) => {
          const reading = token ? deps.readHeldBalance(token) : null;
          if (!reading || reading.state === 'none') return false;
          return !(reading.state === 'confirmed' && reading.freshFlat);
        });
        if (doubtful) deps.showInfo(HEDGE_TEXTS.sharesNotConfirmed);
      }
    }
  }

  function marketOf(state: HedgeReadState): MarketDefinitions {
    const data = state.marketData ?? {};
    const definitions = state.marketDefinitions ?? {};
    const merged: MarketDefinitions = { ...data, ...definitions };
    // The live runners carry the resting orders the planner counts.
    if (runnersOf(data).length) merged.runners = data.runners;
    return merged;
  }

  function plan(state: HedgeReadState, market: MarketDefinitions, displayPrice: unknown, pairKey: string) {
    return deps.planner.planFlatten({
      marketId: text(market.marketId) || text(market.id),
      selectionId: text(state.runnerData?.selectionId) || text(state.runnerData?.id),
      runnerData: state.runnerData,
      marketRunners: runnersOf(market) as HedgeRunner[],
      displayPrice,
      minOrderSize: minimumOrderShares(market),
      recentOrders: deps.state.recentOf(pairKey),
    });
  }

  async function requery(orders: OrderSummary[]): Promise<unknown[]> {
    const getOrder = deps.getOrder;
    return Promise.all(
      orders.map(async (order) => {
        if (!getOrder) return undefined;
        try {
          return await getOrder(order.orderId);
        } catch {
          return undefined;
        }
      }),
    );
  }

  /** The hedge click inside the pair's queue; resolves with the placement's answer or nothing. */
  async function hedgeClick(input: PlaceHedgeInput, pairKey: string): Promise<PlaceResult | undefined> {
    const state = input.readState?.() ?? null;
    const runner = state?.runnerData;
    const data = state?.marketData;
    if (!state || !runner || !data) return undefined;
    const status = upper(data.status);
    if (status === 'CLOSED' || upper(runner.status) === 'REMOVED') return undefined;
    if (status === 'SUSPENDED' && section('marketGlobal')?.placeBetOnMarketSuspended !== true) return undefined;
    const market = marketOf(state);
    const marketId = text(market.marketId) || text(market.id);

    let planned = plan(state, market, input.displayPrice, pairKey);
    if (isHedgeRefusal(planned)) return void showRefusal(planned, runner);
    if (!deps.passesV2(planned.instructions, market)) return undefined;

    const toCheck = newestFirst(planned.toConfirm.filter((o) => o.orderId)).slice(0, MAX_REQUERIES);
    if (toCheck.length) {
      const answers = await requery(toCheck);
      const [firstTokenId = ''] = pairKey.split('|');
      const verdicts = reconcileHedgeOrders({
        orders: toCheck,
        answers,
        currentNet: planned.net,
        currentSigned: planned.signed,
        firstTokenId,
      });
      if (verdicts.unknown && planned.kind === 'buy') return void deps.showError(HEDGE_TEXTS.notConfirmed);
      const unseenBuy = new Set(verdicts.unseenFills.filter((f) => f.side === 'BUY').map((f) => f.orderId));
      for (const order of [...verdicts.cancelled, ...verdicts.gone]) {
        if (order.side === 'BUY' && unseenBuy.has(order.orderId)) continue;
        deps.markCancelPending(order.orderId);
        deps.forgetPendingSell(order.orderId);
        deps.state.forget(order.orderId);
      }
      if (verdicts.unseenFills.length) {
        deps.requestResync({ marketId, tokenId: planned.sellTokenId, reason: 'hedge-read' });
        for (const token of [planned.sellTokenId, planned.buyTokenId]) deps.requestHeldRefresh(token, 'contradiction');
        const kind = planned.kind;
        // Every sighting is noted, so each fill's 5 s run from when it was first reported.
        const seenAt = verdicts.unseenFills.map((fill) => deps.state.firstSeen(fill.orderId));
        const fresh = verdicts.unseenFills.some(
          (fill, i) => (fill.side === 'BUY' || kind === 'buy') && now() - (seenAt[i] ?? 0) < FRESH_FILL_MS,
        );
        if (fresh) return void deps.showError(HEDGE_TEXTS.justFilled);
        for (const fill of verdicts.unseenFills) {
          deps.state.forget(fill.orderId);
          if (fill.gone) deps.markCancelPending(fill.orderId);
        }
      }
      if (verdicts.cancelled.length || verdicts.gone.length) {
        const again = input.readState?.() ?? state;
        planned = plan(again.runnerData ? again : state, market, input.displayPrice, pairKey);
        if (isHedgeRefusal(planned)) return void showRefusal(planned, runner);
      }
    }

    const answer = await deps.placeBet(planned.instructions, market);
    if (isGood(answer)) recordHedge(answer, planned, pairKey);
    return answer;
  }

  function recordHedge(answer: Bag, planned: FlattenPlan, pairKey: string): void {
    const { instructions } = planned;
    deps.state.record({
      orderId: text(answer.orderId),
      pairKey,
      side: instructions.side,
      tokenId: instructions.tokenId,
      rawPrice: instructions.price,
      remaining: instructions.size,
      netAtPlacement: planned.net,
      signedAtPlacement: planned.signed,
      placedAt: now(),
    });
  }

  async function placeHedge(input: PlaceHedgeInput | null | undefined): Promise<PlaceResult | undefined> {
    try {
      const state = input?.readState?.() ?? null;
      const runner = state?.runnerData;
      const pairKey = hedgePairKey(runner);
      if (!pairKey) {
        if (runner) deps.showInfo(HEDGE_TEXTS.notTradable);
        return undefined;
      }
      const entry = await deps.state.enterPair(pairKey);
      try {
        if (!entry.onTime) return void deps.showError(HEDGE_TEXTS.stillSending);
        return await hedgeClick(input!, pairKey);
      } catch (error) {
        deps.log('Bet service: hedge failed', error);
        deps.showError(HEDGE_TEXTS.failed);
        return undefined;
      } finally {
        entry.leave();
      }
    } catch (error) {
      deps.log('Bet service: hedge failed', error);
      deps.showError(HEDGE_TEXTS.failed);
      return undefined;
    }
  }

  /** The typed-stake path of `placeBet`: a click whose typed stake is the hedge's. */
  async function placeTyped(
    instructions: BetInstructions,
    definitions: MarketDefinitions | null | undefined,
  ): Promise<PlaceResult> {
    try {
      const runner = (instructions.runnerData ??
        runnersOf(definitions).find(
          (r) =>
            text(r.selectionId) === text(instructions.selectionId) || text(r.id) === text(instructions.selectionId),
        ) ??
        null) as HedgeRunner | null;
      const displaySide = text(instructions.side).toLowerCase() as 'back' | 'lay';
      const displayPrice =
        typeof instructions.displayPrice === 'number' ? instructions.displayPrice : instructions.price;
      const stake =
        typeof instructions.displayStakeValue === 'number' ? instructions.displayStakeValue : instructions.size;
      const minimum = minimumOrderShares(definitions);
      const marketId = text(instructions.marketId) || text(definitions?.marketId) || text(definitions?.id);
      const closeInputs: SmartCloseArgs = {
        marketId,
        selectionId: text(instructions.selectionId) || text(runner?.selectionId) || text(runner?.id),
        runnerData: runner,
        marketRunners: runnersOf(definitions),
        displaySide,
        displayPrice,
        displayStakeValue: stake,
        rawStakeValue: n0(instructions.rawStakeValue) || undefined,
        displayTypedValue: n0(instructions.displayTypedValue) || undefined,
        minSellableShares: minimum,
      };
      const pairKey = hedgePairKey(runner);
      const { asTyped: _typed, ...click } = instructions;
      const hedgeStake = deps.planner.hedgeStakeValue({
        runnerData: runner,
        displaySide,
        displayPrice,
        displayStakeValue: stake,
        rawStakeValue: instructions.rawStakeValue,
      });
      const plain: BetInstructions = {
        ...click,
        ...(typeof hedgeStake === 'number' ? { size: hedgeStake, displayStakeValue: hedgeStake } : {}),
        disableSmartRoute: true,
      };
      const plainOrder = () => {
        const order = orderFromInstructions(plain, definitions);
        return order
          ? { side: 'BUY' as const, tokenId: order.tokenId, rawPrice: order.price, remaining: order.size }
          : null;
      };
      const placed = async (
        what: BetInstructions,
        counted: Pick<RecentHedgeOrder, 'side' | 'tokenId' | 'rawPrice' | 'remaining'> | null,
      ) => {
        const answer = await deps.placeBet(what, definitions);
        if (pairKey && counted && isGood(answer)) {
          const position = deps.planner.readHedgePosition(runner);
          const reduces = position.net > 0 && displaySide === (position.holdsYes ? 'lay' : 'back');
          if (reduces)
            deps.state.record({
              orderId: text(answer.orderId),
              pairKey,
              ...counted,
              netAtPlacement: position.net,
              placedAt: now(),
            });
        }
        return answer;
      };

      if (!pairKey || !deps.smartClose(closeInputs)) return await placed(plain, plainOrder());
      const entry = await deps.state.enterPair(pairKey);
      try {
        const legs = entry.onTime ? deps.smartClose(closeInputs) : null;
        const leg = legs?.sellLeg;
        const key = `${marketId}:${leg?.tokenId ?? ''}`;
        if (leg && !legs.capped && !(deps.closeBusy?.(key) ?? false))
          return await placed(click, { side: 'SELL', tokenId: leg.tokenId, rawPrice: leg.price, remaining: leg.size });
      } finally {
        entry.leave();
      }
      return await placed(plain, plainOrder());
    } catch (error) {
      deps.log('Bet service: typed hedge failed', error);
      deps.showError(HEDGE_TEXTS.failed);
      return null;
    }
  }

  return { placeHedge, placeTyped };
}

export type HedgeFlow = ReturnType<typeof createHedgeFlow>;
