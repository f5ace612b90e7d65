// The bet service: what ladders, bet panels and market windows call. It
// speaks the exchange's language (back or lay a runner at a display price
// for a stake), turns each click into one Ridivedaza order, places it
// through the request layer and keeps the window in step at once: the
// order's display intent, the registry, the placement watch and a made-up
// order line that shows the order before the stream reports it. Nothing
// throws out of it: a failure is at most one notice and an empty result.

import { createBalanceIncidents, type BalanceIncidents, type LastOrderContext } from '../balance-incidents';
import type { BetRequests, BetRequestsInput, PlaceBetRequest, TradingAuth } from '../bet-requests';
import type { PlacedAnswer } from '../post-loop';
import { isAnswerLost } from '../status-codes';
import type { DisplayIntent } from '../../bets/display-intent';
import { placementWatch } from '../../bets/placement-watch';
import { pendingSells } from '../../bets/pending-sells';
import { syntheticOrderCancellation, syntheticOrderPlacement, syntheticOrderUpdate } from '../../bets/synthetic-orders';
import { exchangeBalanceCache } from '../../bets/exchange-balance-cache';
import { floorToDecimals } from '../../money/units';
import { emitPageStreamText } from '../../streams/stream-data-emitter';
import { countRejectCode } from '../../session/frontdoor/egress-counters';
import { collectV2Tokens, isV2FeatureOff, isV2Order, V2_ORDERS_OFF_TEXT } from '../../session/frontdoor/protocol-v2';
import { readBackoff } from '../../session/frontdoor/read-backoff';
import { pageRegion } from '../../session/connection/region-store';
import { markOrderPrepStart } from '../../session/signer/backend-signer';
import { notifyV2ApprovalNotice } from '../v2-approval-notice';
import { pageOrderStores, type PageOrderStores } from '../../bets/page-order-stores';
import { takerCostRate } from '../../bets/taker-cost-rates';
import { cancelLatches } from '../../session/frontdoor/cancel-latches';
import {
  failureMessage,
  reportPlacementError,
  type MarketServicePort,
  type RegionPort,
  type ReportContext,
} from './error-report';
import {
  orderFromInstructions,
  runnerOf,
  runnersOf,
  type BetInstructions,
  type MarketDefinitions,
  type ReadyOrder,
} from './order-from-bet';
import { createCancelFlow, type CancelInput } from './cancel';
import { createReplaceFlow, type ReplaceParams } from './replace';
import { pageCancelMarks } from '../cancel-marks';
import type { CancelMarks } from '../sell-refusals';
import { createPendingIntents, type IntentWriter, type PendingIntents, type PendingTicket } from './pending-intents';
import {
  CLOSE_SETTLE_MS,
  createCloseGuards,
  createClosePaths,
  type CloseGuards,
  type ClosePlanner,
} from './close-paths';
import { INVALID_INSTRUCTIONS_TEXT, minimumOrderShares, minimumSizeSentence, shareText } from './texts';
import { createHedgeFlow, pageHedgePlanner, pageHedgeState, pageSmartClose, type HedgeFlowDeps } from './hedge';
import { playEventSound } from '../../settings/sounds/event-sounds';

const MIN_SIZE_TOLERANCE = 0.00000001;
const FILL_TOLERANCE = 0.001;

export interface NoticeOptions {
  toastId?: string;
  autoClose?: number | false;
  pauseOnFocusLoss?: boolean;
  closeOnClick?: boolean;
}

export interface BetToasts {
  error(text: string, options?: NoticeOptions): void;
  /** Information the user may mute. */
  info(text: string, options?: NoticeOptions): void;
  /** Information always shown; `info` where a page gives none. */
  plainInfo?(text: string, options?: NoticeOptions): void;
  success?(text: string, options?: NoticeOptions): void;
}

/** Error notices stay 4 s, whatever the focus, and a click does not dismiss them. */
export const ERROR_NOTICE_OPTIONS: NoticeOptions = Object.freeze({
  autoClose: 4_000,
  pauseOnFocusLoss: false,
  closeOnClick: false,
});

export interface SoundService {
  [operation: string]: unknown;
}

export interface BetServiceInput extends BetRequestsInput {
  tradingAuth?: TradingAuth | null;
  makeBetRequests: (input: BetRequestsInput) => BetRequests | undefined;
  toast: BetToasts;
  soundService?: SoundService | null;
  settings?: { sound?: Record<string, unknown>; [section: string]: unknown } | null;
}

/** A path that takes the click over, or undefined to let the next one try. */
export type PathSeam = (
  instructions: BetInstructions,
  market: MarketDefinitions | null | undefined,
  plain: (instructions: BetInstructions, market: MarketDefinitions | null | undefined) => Promise<PlaceResult>,
) => Promise<PlaceResult> | undefined;

/**
 * Paths other than the plain placement, in the order they are asked. The
 * close paths (close-paths.ts) fill the close, cash-out and resting-close
 * seams unless the service is given its own; a seam left empty passes the
 * click on.
 */
export interface BetPaths {
  typedStake?: PathSeam;
  smartClose?: PathSeam;
  cashOut?: PathSeam;
  restingCloses?: PathSeam;
}

/** What outlives a rebuilt service: one per window. */
export interface BetServiceWindow {
  pending: PendingIntents;
  /** Closes being placed and the last close of each key. */
  closeGuards: CloseGuards;
  incidents: Pick<BalanceIncidents, 'recordLastOrderContext' | 'makeIncident' | 'reconcileSell' | 'reconcileVeto'>;
}

/** One window's pending intents and balance incidents, over the given order stores. */
export function createBetServiceWindow(
  now: () => number = Date.now,
  stores: () => PageOrderStores = pageOrderStores,
): BetServiceWindow {
  return {
    pending: createPendingIntents({ now }),
    closeGuards: createCloseGuards(),
    // A sell the exchange refused for want of shares the ledger still counts
    // gets its correcting entry in the window's trade ledger.
    incidents: createBalanceIncidents({
      writers: {
        appendReconcileSell: (...args) => stores().ledgerWriters.appendReconcileSell(...args),
        tokenEntriesOfScope: (input) => stores().ledgerWriters.tokenEntriesOfScope(input),
      },
      committedSells: (input) => stores().committedSells.committedSells(input),
      walletAddress: () => stores().wallet(),
      // The cancel marks keep a token's cancels as long as the incident looks back.
      tokenCancelledSince: (tokenId) => cancelLatches.wasCancelledRecently(tokenId),
      takerCostRate: (marketKey) => takerCostRate([marketKey]),
      now,
    }),
  };
}

export const betServiceWindow: BetServiceWindow = createBetServiceWindow();

export interface BetServiceDeps {
  now?: () => number;
  window?: BetServiceWindow;
  intents?: IntentWriter;
  registry?: {
    registerOrder(input: Record<string, unknown>): unknown;
    lookupOrder?(orderId: unknown): Record<string, unknown> | null;
  };
  /** The window's cancel marks, which tell the rest of the program an order is on its way out. */
  marks?: CancelMarks & { isOwnCancelled?(orderId: string): boolean };
  watch?: { watchPlacement(input: Record<string, unknown>): unknown; clear(ids: Iterable<unknown>): void };
  pendingSells?: {
    registerPendingSell(input: Record<string, unknown>): unknown;
    forgetPendingSell?(id: unknown): unknown;
  };
  /** What the close paths plan with; the page's close planner over its own sells and balances unless given. */
  closePlanner?: ClosePlanner;
  requestHeldRefresh?: (tokenId: string, reason: string) => unknown;
  market?: MarketServicePort;
  /** Hands a made-up user-channel line to this window's own intake (the page emitter). */
  emitPageLine?: (line: Record<string, unknown>) => unknown;
  region?: RegionPort;
  countRejectCode?: (code: string) => void;
  requestResync?: (request: Record<string, unknown>) => unknown;
  recordHeldRead?: (tokenId: string, shares: number, source: 'reject') => unknown;
  notifyV2Approval?: (payload: { message: string }) => boolean;
  isV2Target?: (target: V2Target) => boolean;
  registerV2Tokens?: (target: V2Target) => unknown;
  v2OrdersOff?: () => boolean;
  markOrderPrepStart?: () => void;
  paths?: BetPaths;
  /** The hedge clicks' memory, planner and close ports; the window's own unless given. */
  hedge?: Partial<
    Pick<HedgeFlowDeps, 'state' | 'planner' | 'smartClose' | 'closeBusy' | 'requestHeldRefresh' | 'readHeldBalance'>
  >;
  log?: (text: string, detail?: unknown) => void;
}

export interface V2Target {
  tokenId?: unknown;
  conditionIds: readonly unknown[];
  runnerData: unknown;
  market: unknown;
}

export type PlaceResult = PlacedAnswer | { error: string; unconfirmed: true } | null;

/** A bet service built without the trading part's market port: reject reports and stream lines go nowhere else. */
export const standInMarketService: MarketServicePort = Object.freeze({
  reportOrderReject: () => null,
  emitSyntheticStream: () => undefined,
});

const pageRegionPort: RegionPort = {
  noteGateway451: ({ code, message, source }) => {
    pageRegion.noteGatewayAnswer(451, code, message, source);
    readBackoff.armStandDown();
  },
  noteRoundTrip: () => readBackoff.clearStandDown(),
};

// The page emitter reaches this window's intake at once; the market port's
// synthetic stream carries the same line through the back end to every window.
const emitLineInPage = (line: Record<string, unknown>) => emitPageStreamText(`${JSON.stringify(line)}\r\n`);

const text = (v: unknown): string =>
  typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '';
const positive = (v: unknown): number | undefined => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) && n > 0 ? n : undefined;
};
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

function conditionIdsOf(instructions: BetInstructions, market: MarketDefinitions | null | undefined): unknown[] {
  return [...list(instructions.conditionIds), ...list(market?.sourceConditionIds), market?.conditionId].filter(
    (id) => text(id) !== '',
  );
}

/** The unmatched orders of the market resting on the token: the sells an auto-cancel may clear. */
function reserverIdsOf(market: MarketDefinitions | null | undefined, tokenId: string): string[] {
  const ids: string[] = [];
  for (const runner of runnersOf(market)) {
    const orders = list(
      (runner as Record<string, unknown>).unmatchedOrders ?? (runner as Record<string, unknown>).orders,
    );
    for (const order of orders) {
      const bag = order as Record<string, unknown>;
      const token = text(bag?.tokenId) || text(bag?._rawTokenId) || text(bag?.asset_id);
      const id = text(bag?.orderId) || text(bag?.id);
      if (id && token === tokenId) ids.push(id);
    }
  }
  return [...new Set(ids)];
}

export function makeBetService(input: BetServiceInput, deps: BetServiceDeps = {}) {
  const now = deps.now ?? Date.now;
  const windowState = deps.window ?? betServiceWindow;
  const stores = () => pageOrderStores();
  const intents: IntentWriter = deps.intents ?? {
    setDisplayIntent: (entry) => stores().displayIntents.setDisplayIntent(entry),
    clearDisplayIntent: (id) => stores().displayIntents.clearDisplayIntent(id),
  };
  const registry = deps.registry ?? {
    registerOrder: (entry: Record<string, unknown>) => stores().orderRegistry.registerOrder(entry),
    lookupOrder: (id: unknown) => stores().orderRegistry.lookupOrder(id) as unknown as Record<string, unknown> | null,
  };
  const marks = deps.marks ?? pageCancelMarks;
  const watch = deps.watch ?? placementWatch;
  const sells = deps.pendingSells ?? pendingSells;
  const market = deps.market ?? standInMarketService;
  const emitPageLine = deps.emitPageLine ?? emitLineInPage;
  const region = deps.region ?? pageRegionPort;
  const log = deps.log ?? ((message: string, detail?: unknown) => console.warn(message, detail));
  const isV2Target = deps.isV2Target ?? ((t: V2Target) => isV2Order(t.tokenId, t.conditionIds, t.runnerData, t.market));
  const registerV2Tokens =
    deps.registerV2Tokens ?? ((t: V2Target) => collectV2Tokens(t.tokenId, t.conditionIds, t.runnerData, t.market));
  const v2OrdersOff = deps.v2OrdersOff ?? (() => isV2FeatureOff('orders'));
  const toast = input.toast;

  const requests = input.makeBetRequests({
    apiCreds: input.apiCreds,
    walletAddress: input.walletAddress,
    tradingAuth: input.tradingAuth,
    identityConfirmed: input.identityConfirmed,
  });

  /** A notice that cannot be shown is logged; the placement goes on. */
  function guarded(name: string, run: () => unknown): void {
    try {
      const result = run();
      if (result instanceof Promise) result.catch((error) => log(`Bet service: ${name} failed`, error));
    } catch (error) {
      log(`Bet service: ${name} failed`, error);
    }
  }
  const showError = (message: string) => guarded('error notice', () => toast.error(message, ERROR_NOTICE_OPTIONS));
  const showInfo = (message: string) => guarded('notice', () => toast.info(message));
  const showSuccess = (message: string) => guarded('notice', () => (toast.success ?? toast.info)(message));
  const showPlainInfo = (message: string) => guarded('notice', () => (toast.plainInfo ?? toast.info)(message));

  /** Plays a sound event when the sounds are on and the event has one. */
  function playSound(event: 'onBetPlaced' | 'onBetCancelled'): void {
    guarded('sound', () => playEventSound({ event, settings: input.settings, soundService: input.soundService }));
  }

  const playPlacedSound = () => playSound('onBetPlaced');

  function emitLine(line: Record<string, unknown> | null): void {
    if (!line) return;
    guarded('page stream line', () => emitPageLine(line));
    guarded('synthetic stream line', () => market.emitSyntheticStream(line));
  }

  /** The V2 refusal: false when the placement must stop (the user was told). */
  function passesV2(instructions: BetInstructions, definitions: MarketDefinitions | null | undefined): boolean {
    const target: V2Target = {
      tokenId: instructions.tokenId,
      conditionIds: conditionIdsOf(instructions, definitions),
      runnerData: runnerOf(instructions, definitions) ?? instructions.runnerData ?? null,
      market: definitions ?? null,
    };
    if (!isV2Target(target)) return true;
    if (v2OrdersOff()) {
      showError(V2_ORDERS_OFF_TEXT);
      return false;
    }
    registerV2Tokens(target);
    return true;
  }

  function knownShares(order: ReadyOrder, runner: ReturnType<typeof runnerOf>): number {
    if (order.side !== 'SELL' || !runner) return 0;
    const inventory = runner.runnerInventory as { yesShares?: unknown; noShares?: unknown } | null | undefined;
    if (runner.backRoute?.tokenId === order.tokenId) return positive(inventory?.yesShares) ?? 0;
    if (runner.layRoute?.tokenId === order.tokenId) return positive(inventory?.noShares) ?? 0;
    return 0;
  }

  async function placePlain(
    instructions: BetInstructions,
    definitions: MarketDefinitions | null | undefined,
  ): Promise<PlaceResult> {
    const order = orderFromInstructions(instructions, definitions);
    if (!order) {
      showError(INVALID_INSTRUCTIONS_TEXT);
      return null;
    }
    const minimum = minimumOrderShares(definitions);
    if (order.size < minimum - MIN_SIZE_TOLERANCE) {
      const typed = positive(instructions.displayTypedValue);
      const perShare = typed !== undefined && order.size > 0 && order.side === 'BUY' ? typed / order.size : undefined;
      showError(minimumSizeSentence(minimum, order.price, perShare));
      return null;
    }
    if (!requests) {
      showError(INVALID_INSTRUCTIONS_TEXT);
      return null;
    }
    guarded('order-preparation clock', () => (deps.markOrderPrepStart ?? markOrderPrepStart)());

    const marketId = text(instructions.marketId) || text(definitions?.marketId) || text(definitions?.id);
    const runner = runnerOf(instructions, definitions);
    let ticket: PendingTicket | null = null;
    if (order.displayIntent) {
      const intent = order.displayIntent;
      guarded('pending intent', () => {
        ticket = windowState.pending.add(intents, order.tokenId, order.side, intent);
      });
    }
    const held = knownShares(order, runner);
    const context: LastOrderContext = {
      side: order.side,
      tokenId: order.tokenId,
      price: order.price,
      size: order.size,
      knownPositionShares: held,
      autoCancelReservers: instructions.autoCancelReservers === true,
      marketId,
      selectionId: text(instructions.selectionId) || text(runner?.selectionId) || text(runner?.id),
      runnerData: (runner as LastOrderContext['runnerData']) ?? null,
      marketRunners: runnersOf(definitions) as LastOrderContext['marketRunners'],
      at: now(),
    };
    guarded('last order context', () => windowState.incidents.recordLastOrderContext(context));

    const request: PlaceBetRequest = {
      tokenId: order.tokenId,
      side: order.side,
      price: order.price,
      size: order.size,
      orderType: text(instructions.orderType) || text(definitions?.orderType) || 'GTC',
      ...(held > 0 ? { knownPositionShares: held } : {}),
      ...(typeof definitions?.negRisk === 'boolean' ? { knownNegRisk: definitions.negRisk } : {}),
      ...(positive(definitions?.feeRate) !== undefined ? { feeRate: positive(definitions?.feeRate) } : {}),
      ...(instructions.holdFullSellSize === true ? { holdFullSellSize: true } : {}),
    };
    if (instructions.autoCancelReservers === true) {
      request.autoCancelReservers = true;
      request.reserverOrderIds = reserverIdsOf(definitions, order.tokenId);
      request.onReserverCancelSettled = ({ gone }) => {
        const ids = (gone ?? []).map(text).filter((id) => id !== '');
        for (const id of ids)
          emitLine(syntheticOrderCancellation({ orderId: id, marketId, tokenId: order.tokenId, side: 'SELL' }, now));
        guarded('placement watch', () => watch.clear(ids));
      };
    }

    let answer: PlacedAnswer;
    try {
      answer = await requests.placeBet(request);
    } catch (failure) {
      windowState.pending.remove(intents, ticket);
      const message = failureMessage(failure);
      log('Bet service: placement failed', message);
      reportError(message, failure, { side: order.side, tokenId: order.tokenId, marketId });
      return isAnswerLost(failure) ? { error: message, unconfirmed: true } : null;
    }

    try {
      afterSuccess(answer, order, instructions, definitions, marketId, ticket);
    } catch (error) {
      log('Bet service: bookkeeping after a placement failed', error);
      windowState.pending.remove(intents, ticket);
    }
    return answer;
  }

  /** The failure path: counters, incidents and re-reads, and at most one notice. */
  function reportError(message: string, failure: unknown, context: ReportContext): void {
    reportPlacementError(
      {
        market,
        region,
        countRejectCode: deps.countRejectCode ?? countRejectCode,
        incidents: windowState.incidents,
        requestResync: deps.requestResync ?? ((r) => placementWatch.requestResync(r)),
        recordHeldRead:
          deps.recordHeldRead ??
          ((token, shares, source) => exchangeBalanceCache.recordHeldRead(token, shares, source)),
        notifyV2Approval: deps.notifyV2Approval ?? notifyV2ApprovalNotice,
        showError,
        log,
      },
      message,
      failure,
      context,
    );
  }

  function afterSuccess(
    answer: PlacedAnswer,
    order: ReadyOrder,
    instructions: BetInstructions,
    definitions: MarketDefinitions | null | undefined,
    marketId: string,
    ticket: PendingTicket | null,
  ): void {
    guarded('round trip', () => region.noteRoundTrip('order'));
    playPlacedSound();

    const signed = positive(answer?._signedSize) ?? floorToDecimals(order.size, 2);
    let intent: DisplayIntent | null = order.displayIntent ? { ...order.displayIntent } : null;
    if (intent && order.side === 'SELL' && signed < order.size && order.size > 0) {
      const scale = signed / order.size;
      if (typeof intent.displayStakeValue === 'number') intent.displayStakeValue *= scale;
      if (typeof intent.displayTypedValue === 'number') intent.displayTypedValue *= scale;
    }
    const orderId = text(answer?.orderId);
    const status = text(answer?.status).toLowerCase();
    const delayed = status === 'delayed';
    const conditionId =
      text(definitions?.conditionId) ||
      text((runnerOf(instructions, definitions) as { conditionId?: unknown } | null)?.conditionId);
    if (orderId) {
      if (intent) guarded('display intent', () => intents.setDisplayIntent({ orderId, displayIntent: intent }));
      guarded('placement watch', () =>
        watch.watchPlacement({
          orderId,
          conditionId,
          marketId,
          tokenId: order.tokenId,
          side: order.side,
          price: order.price,
          size: signed,
          expectedInstantFill: !delayed,
        }),
      );
      guarded('order registry', () =>
        registry.registerOrder({
          orderId,
          side: order.side,
          tokenId: order.tokenId,
          conditionId,
          marketId,
          size: signed,
          price: order.price,
          displayIntent: intent,
        }),
      );
    }
    windowState.pending.remove(intents, ticket);

    const filled = positive(order.side === 'BUY' ? answer?.takingAmount : answer?.makingAmount) ?? 0;
    const finished = status === 'matched' || status === 'cancelled' || status === 'canceled';
    const fullyFilled = finished && filled >= signed - FILL_TOLERANCE;
    if (orderId) {
      const line = {
        orderId,
        marketId: conditionId || marketId,
        tokenId: order.tokenId,
        side: order.side,
        price: order.price,
        size: signed,
        displayIntent: intent,
      };
      if (fullyFilled) {
        emitLine(
          syntheticOrderUpdate(
            { ...line, sizeMatched: signed, sizeRemaining: 0, lifecycleState: 'live', status: text(answer.status) },
            now,
          ),
        );
      } else {
        emitLine(
          syntheticOrderPlacement(
            { ...line, sizeMatched: filled, lifecycleState: 'live', status: delayed ? 'delayed' : 'live' },
            now,
          ),
        );
        if (order.side === 'SELL')
          guarded('pending sell', () =>
            sells.registerPendingSell({
              orderId,
              tokenId: order.tokenId,
              marketId,
              remaining: signed - filled,
              price: order.price,
              placedAt: now(),
            }),
          );
      }
    }

    const settledOnly = answer?._settledOnly;
    if (settledOnly) {
      const rest = (positive(settledOnly.requested) ?? 0) - (positive(settledOnly.shares) ?? 0);
      const retry = rest >= minimumOrderShares(definitions) ? ' — retry shortly for the rest' : '';
      showInfo(`${fullyFilled ? 'Sold' : 'Selling'} ${shareText(settledOnly.shares)}${retry}`);
    }
  }

  async function placeBet(instructions: BetInstructions, definitions?: MarketDefinitions | null): Promise<PlaceResult> {
    try {
      if (!instructions || typeof instructions !== 'object') {
        showError(INVALID_INSTRUCTIONS_TEXT);
        return null;
      }
      if (!passesV2(instructions, definitions)) return null;
      const seams: Array<PathSeam | undefined> = [
        instructions.asTyped ? paths.typedStake : undefined,
        instructions.disableSmartRoute ? undefined : paths.smartClose,
        instructions._cashout ? paths.cashOut : undefined,
        !instructions._cashout && !instructions.disableSmartRoute ? paths.restingCloses : undefined,
      ];
      for (const seam of seams) {
        const taken = seam?.(instructions, definitions, placePlain);
        if (taken) return await taken;
      }
      return await placePlain(instructions, definitions);
    } catch (error) {
      log('Bet service: placement failed', error);
      showError(failureMessage(error) || INVALID_INSTRUCTIONS_TEXT);
      return null;
    }
  }

  const guardedMarks: CancelMarks = {
    markCancelPending: (id) => guarded('cancel mark', () => marks.markCancelPending(id)),
    clearCancelPending: (id) => guarded('cancel mark', () => marks.clearCancelPending(id)),
    markCancelled: (id) => guarded('cancel mark', () => marks.markCancelled(id)),
    markTokenCancelled: (token, at) => guarded('cancel mark', () => marks.markTokenCancelled(token, at)),
  };
  const noteRoundTrip = () => guarded('round trip', () => region.noteRoundTrip('order'));
  const closePlanner: ClosePlanner = deps.closePlanner ?? {
    planSmartRoutedClose: (args) => stores().smartClose.planSmartRoutedClose(args),
    blockingSellsInfo: (args) => stores().smartClose.blockingSellsInfo(args),
    openOverHeldInfo: (args) => stores().smartClose.openOverHeldInfo(args),
    reservingSellOrders: (args) => stores().committedSells.reservingSellOrders(args),
  };
  // The typed-stake path is the hedge flow's (made below, called only once a click comes).
  const paths: BetPaths = {
    typedStake: (bet, market) => hedgeFlow.placeTyped(bet, market),
    ...(deps.paths ??
      createClosePaths({
        placeBet: (bet, definitions) => placeBet(bet, definitions),
        cancelBet: (request) => cancelBet(request),
        getOrder: async (orderId) => requests?.getOrder({ orderId }),
        planner: closePlanner,
        guards: windowState.closeGuards,
        markCancelPending: guardedMarks.markCancelPending,
        isOwnCancelled: (orderId) => (marks.isOwnCancelled ?? pageCancelMarks.isOwnCancelled)(orderId),
        forgetPendingSell: (orderId) => guarded('pending sell', () => sells.forgetPendingSell?.(orderId)),
        requestHeldRefresh: (token, reason) =>
          guarded('held-balance refresh', () =>
            (deps.requestHeldRefresh ?? ((t, r) => exchangeBalanceCache.requestHeldRefresh(t, r)))(token, reason),
          ),
        cancelUnmatchedOnTrade: () =>
          (input.settings?.global as Record<string, unknown> | undefined)?.cancelUnmatchedOnTrade === true,
        showInfo,
        showError,
        now,
      })),
  };
  const cancelFlow = createCancelFlow({
    requests,
    marks: guardedMarks,
    watch: { clear: (ids) => guarded('placement watch', () => watch.clear(ids)) },
    emitLine,
    noteRoundTrip,
    showError,
    showInfo,
    showSuccess,
    playCancelled: () => playSound('onBetCancelled'),
    reportError: (message, failure, context) => {
      log('Bet service: cancel failed', message);
      reportError(message, failure, context);
    },
    now,
  });
  const replaceFlow = createReplaceFlow({
    requests,
    marks: guardedMarks,
    intents: { setDisplayIntent: (entry) => guarded('display intent', () => intents.setDisplayIntent(entry)) },
    registry: {
      registerOrder: (entry) => guarded('order registry', () => registry.registerOrder(entry)),
      lookupOrder: (id) => {
        try {
          return registry.lookupOrder?.(id) ?? null;
        } catch {
          return null;
        }
      },
    },
    emitLine,
    passesV2: (bet, definitions) => passesV2(bet as BetInstructions, definitions),
    noteRoundTrip,
    playPlaced: playPlacedSound,
    showError,
    showSuccess,
    reportError: (message, failure, context) => {
      log('Bet service: move failed', message);
      reportError(message, failure, context);
    },
    failureMessage,
    now,
  });

  const hedgeFlow = createHedgeFlow({
    state: deps.hedge?.state ?? pageHedgeState,
    planner: deps.hedge?.planner ?? pageHedgePlanner,
    placeBet,
    passesV2,
    getOrder: requests ? (orderId) => requests.getOrder({ orderId }) : undefined,
    markCancelPending: (id) => guardedMarks.markCancelPending(id),
    forgetPendingSell: (id) =>
      guarded('pending sell', () => (deps.pendingSells ?? pendingSells).forgetPendingSell?.(id)),
    requestResync: (request) =>
      guarded('resync', () => (deps.requestResync ?? ((r) => placementWatch.requestResync(r)))(request)),
    requestHeldRefresh:
      deps.hedge?.requestHeldRefresh ?? ((token, reason) => exchangeBalanceCache.requestHeldRefresh(token, reason)),
    readHeldBalance: deps.hedge?.readHeldBalance ?? ((token) => exchangeBalanceCache.readHeldBalance(token)),
    smartClose: deps.hedge?.smartClose ?? pageSmartClose,
    // A typed hedge waits while a close of the same key is being placed or settling.
    closeBusy:
      deps.hedge?.closeBusy ??
      ((key) =>
        windowState.closeGuards.isInProgress(key) || windowState.closeGuards.isSettling(key, now(), CLOSE_SETTLE_MS)),
    settings: () => input.settings as Record<string, unknown> | null | undefined,
    showError,
    showMutableInfo: showInfo,
    showInfo: showPlainInfo,
    log,
    now,
  });

  /** Resolves with the per-order results, or nothing when there was nothing to cancel or no outcome is known. */
  async function cancelBet(request?: CancelInput | null) {
    try {
      return await cancelFlow.cancelBet(request);
    } catch (error) {
      log('Bet service: cancel failed', error);
      return undefined;
    }
  }

  async function replaceBet(params: ReplaceParams | null | undefined, definitions?: MarketDefinitions | null) {
    try {
      return await replaceFlow.replaceBet(params, definitions);
    } catch (error) {
      log('Bet service: move failed', error);
      showError(failureMessage(error) || INVALID_INSTRUCTIONS_TEXT);
      return null;
    }
  }

  return Object.freeze({
    isReadOnly: false as const,
    placeBet,
    cancelBet,
    replaceBet,
    placeHedge: hedgeFlow.placeHedge,
    updateBet: async () => ({ success: true }),
    warmOrderPlacement: ({ tokenIds }: { tokenIds: unknown }) => {
      if (!requests) return;
      try {
        void requests.warmOrderPlacementCaches({ tokenIds }).catch(() => {});
      } catch {
        // a warm-up is only ever a head start
      }
    },
    cancelPendingBetsStream: () => undefined,
    updatePendingBetsStream: () => undefined,
    placeMarketSuspendedBet: () => undefined,
    /** The request layer, for the close and cancel paths and the desk. */
    requests,
  });
}

export type BetService = ReturnType<typeof makeBetService>;
