// The price ladder of one runner. Market data never re-renders this tree:
// store changes only schedule canvas paints. React renders the frame (canvas
// hosts, spacer, overlays); settings, layout and user actions re-render it.

import {
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
} from 'react';

import { useTranslation } from 'react-i18next';

import { bodyPosition, canvasLayout, cellWidth, hoverOutlineWidth, paintBand } from '../canvas-geometry';
import { loadShippedFonts } from '../fonts';
import {
  context2d,
  createLadderPaintMemo,
  paintLadderHeader,
  paintLadderRows,
  type LadderContext,
} from '../ladder-paint';
import {
  centreRowIndex,
  formatLadderPnL,
  displayRuleOf,
  hitTestLadder,
  hitTestRestingPill,
  ladderCentrePrice,
  layoutLadderColumns,
  makeTradeFlashTracker,
  totalColumnsWidth,
} from '../ladder-rows';
import {
  createLadderModelBuilder,
  effectivePriceDisplayType,
  ladderTicks,
  ladderViewSettings,
  priceFormatter,
  type LadderModel,
} from '../ladder-model';
import {
  anchoredScrollTop,
  AUTO_CENTRE_EVERY_MS,
  createFirstCentring,
  freshMarks,
  nearestPriceIndex,
  recentre,
  rowChangeAction,
  shouldAutoCentre,
  TARGET_ARROW,
  TARGET_BAND_OPACITY,
  TARGET_OUTLINE_PX,
  targetMark,
  type TargetMark,
} from '../ladder-scroll';
import { runnerKey, runnerOf, WINDOW_CLOSING_EVENT, type StoreRunner } from '../ladder-store';
import { createPaintScheduler, needsFreshModel } from '../paint-scheduler';
import { MINIMAP_WIDTH } from '../minimap';
import { useLadderEnvironment } from './ladder-environment';
import { LadderMinimap, type MinimapHandle } from './LadderMinimap';
import { FeedStaleOverlay } from './FeedStaleOverlay';
import { RunnerBetStakesContext } from './BetStakesProvider';
import { useScrollToLadderLenient } from './scroll-to-ladder';
import { createLadderClicks, marketState, placementMarket, sideOfColumn } from '../gestures/ladder-clicks';
import { createRepriceDrag, createRepricer, type RepriceMarker } from '../gestures/reprice';
import { createPnlClick, minOrderSizeOf } from '../gestures/cash-out-click';
import {
  createDragPlaceGesture,
  createDragPlacer,
  DRAG_PLACE_FILL,
  DRAG_PLACE_TEXT,
  dragPlaceFontPx,
  type DragPlaceMarker,
} from '../gestures/drag-place';
import {
  clearWhatIfOf,
  createHoverStore,
  createHoverWhatIf,
  whatIfForHover,
  type WhatIfUpdate,
} from '../gestures/what-if';
import { closeOverlayShares, pageOrderStores } from '../../bets/page-order-stores';
import { pnl } from '../../bets/pnl';
import { useOptionalAccount } from '../../account/AccountProvider';
import { exchangeBalanceCache } from '../../bets/exchange-balance-cache';

export interface RunnerLadderProps {
  selectionId: string;
  runnerTickSize?: number;
  shouldCenter?: boolean;
  setShouldCenter?: (value: boolean) => void;
  cellWidthOverride?: number;
  minimapWidthOverride?: number;
  /** Height of the scrolling body in CSS px; the container's height when not given. */
  height?: number;
  /** The window's what-if store: a hovered depth cell shows there what the market P&L would become. */
  setWhatIfPnL?: (update: WhatIfUpdate) => void;
}

const WARM_UP_RETRY_MS = 1_500;

const routeToken = (route: unknown): string =>
  route && typeof route === 'object' && typeof (route as { tokenId?: unknown }).tokenId === 'string'
    ? (route as { tokenId: string }).tokenId
    : '';

export function RunnerLadder({
  selectionId,
  runnerTickSize,
  shouldCenter = false,
  setShouldCenter,
  cellWidthOverride,
  minimapWidthOverride,
  height,
  setWhatIfPnL,
}: RunnerLadderProps) {
  const env = useLadderEnvironment();
  const { t } = useTranslation();
  const { store, market: marketContext, clock } = env;
  const marketId = marketContext.marketId;
  const view = useMemo(() => ladderViewSettings(env.settings), [env.settings]);
  const displayType = effectivePriceDisplayType(env.settings, marketContext.isCryptoUpDown === true);

  // ---- rows (re-rendered only when the row list itself changes) -------------------
  const readRunner = useCallback(
    (): StoreRunner | undefined => runnerOf(store.getSnapshot()[marketId], selectionId),
    [store, marketId, selectionId],
  );
  const baseTicks = ladderTicks({
    runnerTickSize,
    marketTickSize: marketContext.tickSize,
    centsFold: view.centsFold,
    view: view.view,
    inverted: view.inverted,
  });
  const readOffGrid = useCallback(
    () =>
      baseTicks.wantsOffGrid
        ? store.offGridOrderPricesKey(marketId, selectionId, baseTicks.orderTick, baseTicks.displayTick)
        : '',
    [store, marketId, selectionId, baseTicks.wantsOffGrid, baseTicks.orderTick, baseTicks.displayTick],
  );
  const [offGridKey, setOffGridKey] = useState(readOffGrid);
  const ticks = useMemo(
    () =>
      ladderTicks({
        runnerTickSize,
        marketTickSize: marketContext.tickSize,
        centsFold: view.centsFold,
        view: view.view,
        inverted: view.inverted,
        offGridKey,
      }),
    [runnerTickSize, marketContext.tickSize, view.centsFold, view.view, view.inverted, offGridKey],
  );
  const prices = ticks.prices;
  const formatPrice = useMemo(
    () =>
      priceFormatter({
        displayType,
        runnerTick: ticks.runnerTick,
        displayTick: ticks.displayTick,
        orderTick: ticks.orderTick,
        view: view.view,
      }),
    [displayType, ticks.runnerTick, ticks.displayTick, ticks.orderTick, view.view],
  );
  const formatDepth = useMemo(() => {
    const location = env.services.locationService;
    if (view.shortenNumbers && location?.formatNumberOverwrite)
      return (v: number) => location.formatNumberOverwrite!(v, 0);
    if (location?.formatNumber) return (v: number) => location.formatNumber!(v);
    return (v: number) => String(Math.round(v));
  }, [env.services.locationService, view.shortenNumbers]);

  // ---- geometry ------------------------------------------------------------------
  const frameRef = useRef<HTMLDivElement>(null);
  const scrollerRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLCanvasElement>(null);
  const headerRef = useRef<HTMLCanvasElement>(null);
  const minimapRef = useRef<MinimapHandle>(null);
  const [containerWidth, setContainerWidth] = useState<number | undefined>(undefined);
  const [viewportHeight, setViewportHeight] = useState(height ?? 0);
  const [dpr, setDpr] = useState(() => env.page.devicePixelRatio ?? 1);
  const minimapWidth =
    minimapWidthOverride !== undefined && minimapWidthOverride >= 0 ? minimapWidthOverride : MINIMAP_WIDTH;
  const cell = cellWidth({
    override: cellWidthOverride,
    containerWidth: containerWidth === undefined ? undefined : containerWidth - minimapWidth,
    columns: view.columns.length,
  });
  const columns = useMemo(
    () => layoutLadderColumns(view.columns, cell, view.widths),
    [view.columns, cell, view.widths],
  );
  const width = totalColumnsWidth(columns);
  const columnsRef = useRef(columns);
  columnsRef.current = columns;
  const rowHeight = view.rowHeight;
  const layout = useMemo(
    () => canvasLayout({ viewportHeight, rowHeight, totalRows: prices.length, devicePixelRatio: dpr }),
    [viewportHeight, rowHeight, prices.length, dpr],
  );

  useLayoutEffect(() => {
    const frame = frameRef.current;
    const scroller = scrollerRef.current;
    if (!frame || !scroller) return;
    const measure = () => {
      setContainerWidth(frame.clientWidth || undefined);
      setViewportHeight(height ?? scroller.clientHeight);
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(frame);
    return () => observer.disconnect();
  }, [height]);

  useEffect(() => {
    if (typeof matchMedia !== 'function') return;
    const query = matchMedia(`(resolution: ${dpr}dppx)`);
    const changed = () => setDpr(env.page.devicePixelRatio ?? 1);
    query.addEventListener?.('change', changed);
    return () => query.removeEventListener?.('change', changed);
  }, [dpr, env.page]);

  // ---- paint -----------------------------------------------------------------------
  const marks = useRef(freshMarks()).current;
  const flashes = useMemo(() => makeTradeFlashTracker(), []);
  const buildModel = useMemo(() => createLadderModelBuilder(), []);
  const bodyMemo = useMemo(() => createLadderPaintMemo(), []);
  const state = useRef({
    /** What the header canvas was last painted from; the same inputs leave it as it is. */
    header: [] as unknown[],
    /** The body canvas and its size at the last paint: a new or resized canvas starts blank. */
    bodyCanvas: [] as unknown[],
    model: null as LadderModel | null,
    builtAt: -Infinity,
    counter: -1,
    canvasTop: -1,
    layoutPainted: false,
    firstVisibleRow: -1,
  }).current;

  const paintNow = useRef<(forced: boolean) => void>(() => {});
  paintNow.current = (forced) => {
    const now = clock.now();
    const market = store.getSnapshot()[marketId];
    const runner = runnerOf(market, selectionId);
    const counter = store.changeCount();
    const rebuild = counter !== state.counter;
    if (
      needsFreshModel({
        forced: forced || rebuild,
        hasModel: state.model !== null,
        intervalMs: view.refreshMs,
        now,
        builtAt: state.builtAt,
      })
    ) {
      state.model = buildModel({
        now,
        market,
        runner,
        selectionId,
        prices,
        ticks,
        view,
        definitions: marketContext.marketDefinitions,
      });
      state.builtAt = now;
      state.counter = counter;
    }
    const model = state.model as LadderModel;
    const scroller = scrollerRef.current;
    const body = bodyRef.current;
    const scrollTop = scroller?.scrollTop ?? 0;
    const position = bodyPosition(layout, scrollTop);
    const moved = position.top !== state.canvasTop;
    if (body && moved) {
      body.style.top = `${position.top}px`;
      state.canvasTop = position.top;
    }
    const ctx = context2d(body);
    const canvas = [body, body?.width, body?.height];
    const blank = canvas.some((v, i) => v !== state.bodyCanvas[i]);
    state.bodyCanvas = canvas;
    const full = forced || moved || !state.layoutPainted || blank;
    if (ctx) {
      const band = paintBand({ layout, position, scrollTop, viewportHeight, full });
      // A forced paint also follows a font load or a resized canvas, which the memo cannot see.
      if (full) bodyMemo.clear();
      ctx.setTransform(layout.scale, 0, 0, layout.scale, 0, 0);
      paintLadderRows(ctx, {
        rowAt: model.rowAt,
        totalRows: model.totalRows,
        columns,
        rowHeight,
        scrollTop: position.top,
        viewportWidth: width,
        viewportHeight: layout.cssHeight,
        theme: view.theme,
        formatPrice,
        formatDepth,
        formatPnL: formatLadderPnL,
        unmatchedByPrice: model.unmatchedByPrice,
        history: model.history,
        marketStatus: model.marketStatus,
        highlightFirst3: view.highlightFirst3,
        boldCells: view.boldCells,
        boldByColumn: view.bold,
        pnlPercentMode: view.pnlInPercentage,
        pnlDivisor: model.pnlDivisor,
        maxTraded: model.maxTraded,
        depthMax: model.depthMax,
        dataCells: view.shadeByDepth,
        bandStart: band.start,
        bandEnd: band.end,
        flashAt: view.flashOnTrade ? (price) => flashes.flashAt(price, now) : null,
        bestBack: model.bestBack,
        bestLay: model.bestLay,
        lastPriceTraded: model.lastPriceTraded,
        flashAlpha: view.flashOpacity,
        fontFamily: view.fontFamily,
        fontByColumn: view.fonts,
        gridWeight: view.gridWeight,
        pillColumn: view.pillColumn,
        memo: bodyMemo,
      });
      state.layoutPainted = true;
    }
    const header = context2d(headerRef.current);
    const headerInputs = [
      model.wom?.lay,
      model.wom?.back,
      model.lastPriceTraded,
      model.tradedSum,
      columns,
      width,
      layout.scale,
      view,
      formatPrice,
      formatDepth,
    ];
    if (header && (full || headerInputs.some((v, i) => v !== state.header[i]))) {
      state.header = headerInputs;
      header.setTransform(layout.scale, 0, 0, layout.scale, 0, 0);
      paintLadderHeader(header, {
        columns,
        rowHeight,
        viewportWidth: width,
        theme: view.theme,
        wom: model.wom,
        lastPriceTraded: model.lastPriceTraded,
        formatPrice,
        pnlInPercentage: view.pnlInPercentage,
        currencySymbol: '$',
        tradedSum: model.tradedSum,
        formatDepth,
        fontFamily: view.fontFamily,
        fontByColumn: view.fonts,
        gridWeight: view.gridWeight,
      });
    }
    minimapRef.current?.request();
    env.onPaint?.(selectionId);
    if (view.flashOnTrade && !clock.isHidden() && flashes.active(now)) scheduler.request();
  };

  // One scheduler per mounted ladder; the interval is read at each request.
  const refreshRef = useRef(view.refreshMs);
  refreshRef.current = view.refreshMs;
  const scheduler = useMemo(
    () =>
      createPaintScheduler({
        clock,
        intervalMs: () => refreshRef.current,
        paint: (forced) => paintNow.current(forced),
      }),
    [clock],
  );

  useEffect(() => () => scheduler.dispose(), [scheduler]);

  // A layout or settings change forces a rebuild and a full-band repaint.
  useLayoutEffect(() => {
    state.layoutPainted = false;
    state.canvasTop = -1;
    scheduler.request({ immediate: true, forced: true });
  }, [scheduler, state, layout, columns, view, prices, formatPrice]);

  // ---- centring and keeping the place ------------------------------------------------
  const scrollerView = useCallback(() => {
    const el = scrollerRef.current;
    return {
      get scrollTop() {
        return el?.scrollTop ?? 0;
      },
      set scrollTop(v: number) {
        if (el) el.scrollTop = v;
      },
      viewportHeight,
    };
  }, [viewportHeight]);
  const centre = useCallback(() => {
    const runner = readRunner();
    if (!runner || ladderCentrePrice(runner) === undefined) return false;
    return recentre({
      scroller: scrollerView(),
      rowIndex: centreRowIndex(runner, prices),
      rowHeight,
      totalRows: prices.length,
      marks,
      now: clock.now(),
    });
  }, [readRunner, scrollerView, prices, rowHeight, marks, clock]);
  const centreRef = useRef(centre);
  centreRef.current = centre;

  const firstCentring = useMemo(
    () =>
      createFirstCentring({
        setTimeout: clock.setTimeout,
        clearTimeout: clock.clearTimeout,
        marks,
        centre: () => centreRef.current(),
      }),
    [clock, marks],
  );
  useEffect(() => {
    firstCentring.reset();
    firstCentring.poke(ladderCentrePrice(readRunner() ?? {}) !== undefined);
    return () => firstCentring.dispose();
  }, [firstCentring, marketId, selectionId, readRunner]);

  useEffect(() => {
    if (!shouldCenter) return;
    centre();
    setShouldCenter?.(false);
  }, [shouldCenter, setShouldCenter, centre]);

  // An order pill or an unmatched-bet row asked for this runner's ladder at its order's price.
  const { scrollToOdd, setScrollToOdd } = useScrollToLadderLenient();
  useEffect(() => {
    if (!scrollToOdd || scrollToOdd.selectionId !== selectionId) return;
    recentre({
      scroller: scrollerView(),
      rowIndex: nearestPriceIndex(prices, scrollToOdd.odd),
      rowHeight,
      totalRows: prices.length,
      marks,
      now: clock.now(),
    });
    setScrollToOdd(null);
  }, [scrollToOdd, setScrollToOdd, selectionId, scrollerView, prices, rowHeight, marks, clock]);

  useEffect(() => {
    if (!view.autoScroll) return;
    let handle: unknown;
    const tick = () => {
      if (shouldAutoCentre({ hidden: clock.isHidden(), marks, now: clock.now() })) centreRef.current();
      handle = clock.setTimeout(tick, AUTO_CENTRE_EVERY_MS);
    };
    handle = clock.setTimeout(tick, AUTO_CENTRE_EVERY_MS);
    return () => clock.clearTimeout(handle);
  }, [view.autoScroll, clock, marks]);

  const [hover, setHover] = useState<{ row: number; column: number } | null>(null);
  const previousRows = useRef<{ prices: readonly number[]; tick: number; inverted: boolean } | null>(null);
  useLayoutEffect(() => {
    const before = previousRows.current;
    previousRows.current = { prices, tick: ticks.displayTick, inverted: view.inverted };
    if (!before || before.prices === prices) return;
    marks.rowShiftAt = clock.now();
    const action = rowChangeAction({
      previousTick: before.tick,
      tick: ticks.displayTick,
      gridChanged: before.prices.length !== prices.length,
      orderFlipped: before.inverted !== view.inverted,
      hovered: hover !== null,
    });
    const el = scrollerRef.current;
    if (action === 'centre') centre();
    else if (action === 'anchor' && el) {
      const anchor = hover ? hover.row * rowHeight - el.scrollTop + rowHeight / 2 : viewportHeight / 2;
      el.scrollTop = anchoredScrollTop({
        oldPrices: before.prices,
        newPrices: prices,
        scrollTop: el.scrollTop,
        anchor,
        rowHeight,
      });
      setHover(null);
    }
  }, [prices]);

  // ---- store, trades, visibility, closing ----------------------------------------------
  const closingRef = useRef(false);
  const [target, setTarget] = useState<TargetMark>(null);
  const updateTarget = useCallback(() => {
    const next = targetMark({
      prices,
      target: env.targetPrices.priceFor(marketId, selectionId),
      scrollTop: scrollerRef.current?.scrollTop ?? 0,
      viewportHeight,
      rowHeight,
    });
    setTarget((current) => (JSON.stringify(current) === JSON.stringify(next) ? current : next));
  }, [env.targetPrices, marketId, selectionId, prices, viewportHeight, rowHeight]);
  useEffect(() => {
    updateTarget();
    return env.targetPrices.subscribe(updateTarget);
  }, [env.targetPrices, updateTarget]);

  useEffect(
    () =>
      store.subscribe(
        () => {
          const key = readOffGrid();
          setOffGridKey((current) => (current === key ? current : key));
          firstCentring.poke(ladderCentrePrice(readRunner() ?? {}) !== undefined);
          scheduler.request({ immediate: store.changeCount() !== state.counter });
        },
        runnerKey(marketId, selectionId),
      ),
    [store, marketId, selectionId, readOffGrid, readRunner, firstCentring, scheduler, state],
  );

  useEffect(() => {
    flashes.clear();
    const runner = readRunner();
    const tokens = [routeToken(runner?.backRoute), routeToken(runner?.layRoute), selectionId, String(runner?.id ?? '')]
      .filter(Boolean)
      .filter((t, i, all) => all.indexOf(t) === i);
    return store.subscribeTrades((batch) => {
      const current = readRunner();
      if (!current) return;
      const now = clock.now();
      for (const [price, size] of store.tradeRows(batch, current, ticks.displayTick))
        flashes.note(Number(price), size, now);
      scheduler.request();
    }, tokens);
  }, [store, marketId, selectionId, ticks.displayTick, prices.length, flashes, readRunner, clock, scheduler]);

  useEffect(() => {
    const onVisible = () => {
      if (!clock.isHidden()) scheduler.request({ immediate: true });
    };
    const onClosing = () => {
      closingRef.current = true;
      scheduler.close();
    };
    env.page.addEventListener('visibilitychange', onVisible);
    env.page.addEventListener(WINDOW_CLOSING_EVENT, onClosing);
    return () => {
      env.page.removeEventListener('visibilitychange', onVisible);
      env.page.removeEventListener(WINDOW_CLOSING_EVENT, onClosing);
    };
  }, [env.page, clock, scheduler]);

  // Order placement warm-up: again once after 1.5 s when the runner had no route token yet.
  useEffect(() => {
    const warm = () => {
      const runner = readRunner();
      const ids = [selectionId, routeToken(runner?.backRoute), routeToken(runner?.layRoute)].filter(
        (id, i, all) => id !== '' && all.indexOf(id) === i,
      );
      try {
        void env.services.betService?.warmOrderPlacement?.({ tokenIds: ids });
      } catch {
        /* a warm-up is only a head start */
      }
      return ids.length > 1;
    };
    if (warm()) return;
    const handle = clock.setTimeout(warm, WARM_UP_RETRY_MS);
    return () => clock.clearTimeout(handle);
  }, [selectionId, marketId]);

  useEffect(() => {
    let live = true;
    const mg = (env.settings.marketGlobal ?? {}) as Record<string, unknown>;
    const perColumn = Object.values(((env.settings.ladderColumns ?? {}) as Record<string, unknown>).font ?? {});
    void loadShippedFonts(
      [mg.ladderFont, ...Object.values((mg.ladderFontByLook ?? {}) as object), ...perColumn],
      env.fonts,
    ).then(() => {
      if (live) scheduler.request({ immediate: true, forced: true });
    });
    return () => {
      live = false;
    };
  }, [env.settings, env.fonts, scheduler]);

  // ---- pointer -------------------------------------------------------------------------
  const onScroll = () => {
    const top = scrollerRef.current?.scrollTop ?? 0;
    marks.lastScrollAt = clock.now();
    const first = Math.floor(top / rowHeight);
    if (first !== state.firstVisibleRow) {
      state.firstVisibleRow = first;
      scheduler.request({ immediate: true });
    }
    updateTarget();
  };
  // Where a pointer event falls on the scrolled body, in the hit tests' terms.
  const pointerOnBody = (event: { clientX: number; clientY: number }, el: HTMLElement) => {
    const box = el.getBoundingClientRect();
    return {
      x: event.clientX - box.left,
      y: event.clientY - box.top,
      scrollTop: el.scrollTop,
      rowHeight,
      columns,
      rows: {
        length: prices.length,
        rowAt: (i: number) => (prices[i] === undefined ? undefined : ({ price: prices[i] } as never)),
      },
    };
  };
  const hitAt = (event: { clientX: number; clientY: number }) => {
    const el = scrollerRef.current;
    if (!el) return undefined;
    return hitTestLadder(pointerOnBody(event, el));
  };

  // ---- gestures: what the bet service is asked from a click ----------------------------
  const runnerStakes = useContext(RunnerBetStakesContext);
  const live = useRef({ env, view, ticks, centre, runnerStakes });
  live.current = { env, view, ticks, centre, runnerStakes };
  // The stake a click, a drag and a hover trade: the runner panel's pick, else the window's.
  const stakeOfRunner = useCallback(
    () => live.current.runnerStakes?.runnerSelectedBetStake ?? live.current.env.selectedStake?.(selectionId),
    [selectionId],
  );
  // What the click and the P&L-column click both read of the ladder and its window.
  const gestureBase = useMemo(
    () => ({
      marketId,
      selectionId,
      readMarket: () => store.getSnapshot()[marketId],
      readRunner,
      definitions: () => live.current.env.market.marketDefinitions,
      settings: () => live.current.env.settings,
      betService: () => live.current.env.services.betService,
      orderTick: () => live.current.ticks.orderTick,
      repaintBurst: () => scheduler.repaintBurst(),
      notices: {
        error: (text: string) => live.current.env.notices?.error(text),
        info: (text: string) => live.current.env.notices?.info(text),
      },
    }),
    [marketId, selectionId, store, readRunner, scheduler],
  );
  const pnlClick = useMemo(
    () =>
      createPnlClick({
        ...gestureBase,
        planClosePlacement: (args) => pageOrderStores().closeLegs.planClosePlacement(args),
        readHeldBalance: (tokenId) => exchangeBalanceCache.readHeldBalance(tokenId),
      }),
    [gestureBase],
  );
  const clicks = useMemo(
    () =>
      createLadderClicks({
        ...gestureBase,
        now: () => clock.now(),
        get isMainWindow() {
          return live.current.env.isMainWindow;
        },
        get soundService() {
          return live.current.env.services.soundService;
        },
        selectedStake: () => stakeOfRunner(),
        stakePlan: () => live.current.env.stakePlanOf?.(selectionId),
        pillColumn: () => live.current.view.pillColumn,
        rowShiftAt: () => marks.rowShiftAt,
        recentre: () => void live.current.centre(),
        closeAtPrice: (price) => void pnlClick.click(price),
      }),
    [gestureBase, clock, selectionId, marks, pnlClick],
  );
  const [marker, setMarker] = useState<RepriceMarker | null>(null);
  const [cursor, setCursor] = useState('');
  const repricer = useMemo(
    () =>
      createRepricer({
        marketId,
        selectionId,
        readRunner,
        marketState: () => marketState(store.getSnapshot()[marketId], readRunner()),
        market: () =>
          placementMarket({
            readMarket: () => store.getSnapshot()[marketId],
            definitions: () => live.current.env.market.marketDefinitions,
          }),
        settings: () => live.current.env.settings,
        get soundService() {
          return live.current.env.services.soundService;
        },
        betService: () => live.current.env.services.betService,
        repaintBurst: () => scheduler.repaintBurst(),
        notices: {
          error: (text) => live.current.env.notices?.error(text),
          info: (text) => live.current.env.notices?.info(text),
        },
      }),
    [marketId, selectionId, readRunner, store, scheduler],
  );
  const hitAtRef = useRef(hitAt);
  hitAtRef.current = hitAt;
  const drag = useMemo(
    () =>
      createRepriceDrag({
        doc: document,
        targetAt: (point) => hitAtRef.current(point),
        setCursor,
        setMarker,
        ended: () => clicks.repriceEnded(),
        drop: (decision) => void repricer.drop(decision),
      }),
    [clicks, repricer],
  );
  useEffect(() => () => drag.dispose(), [drag]);

  // ---- drag to place on several cells ---------------------------------------------------
  const account = useOptionalAccount();
  const balanceRef = useRef<unknown>(undefined);
  balanceRef.current = account?.accountFunds?.availableToBetBalance;
  const [placeMarker, setPlaceMarker] = useState<DragPlaceMarker | null>(null);
  const placer = useMemo(
    () =>
      createDragPlacer({
        ...gestureBase,
        selectedStake: () => stakeOfRunner(),
        stakePlan: () => live.current.env.stakePlanOf?.(selectionId),
        availableBalance: () => balanceRef.current,
        overlayShares: (runner, key) => closeOverlayShares(runner, key, Date.now()),
        wallet: () => pageOrderStores().wallet(),
        isClosing: () => closingRef.current,
        place: (side, price) => clicks.placeAt(side, price),
        refusalText: (key) => t(`market.dragPlace.refused.${key}`),
      }),
    [gestureBase, selectionId, clicks, t],
  );
  const rowsRef = useRef(prices);
  rowsRef.current = prices;
  const viewportRef = useRef(viewportHeight);
  viewportRef.current = viewportHeight;
  const placeGesture = useMemo(
    () =>
      createDragPlaceGesture({
        doc: document,
        win: window,
        now: () => clock.now(),
        rowAtPoint: (point) => {
          const el = scrollerRef.current;
          const top = el?.getBoundingClientRect().top ?? 0;
          return Math.floor((point.clientY - top + (el?.scrollTop ?? 0)) / live.current.view.rowHeight);
        },
        visibleRows: () => {
          const el = scrollerRef.current;
          const row = live.current.view.rowHeight;
          const top = el?.scrollTop ?? 0;
          const first = Math.floor(top / row);
          const last = Math.floor((top + Math.max(row, viewportRef.current) - 1) / row);
          return { first, last: Math.min(last, rowsRef.current.length - 1) };
        },
        rowHeight: () => live.current.view.rowHeight,
        rows: () => rowsRef.current,
        rowShiftAt: () => marks.rowShiftAt,
        swapSides: () =>
          (live.current.env.settings.marketGlobal as { invertedColorsInLadder?: unknown } | undefined)
            ?.invertedColorsInLadder === true,
        markerColumn: (pressed) => {
          const column = columnsRef.current.find((c) => c.key === 'center') ??
            columnsRef.current.find((c) => c.key === pressed) ?? { x: 0, width: 0 };
          return { x: column.x, width: column.width };
        },
        preview: (side, range) => placer.preview(side, range),
        setMarker: setPlaceMarker,
        swallowNextClick: () => {
          clicks.state.swallowNext = true;
          // A release away from the body sends no click here: the mark must not eat a later one.
          clock.setTimeout(() => void (clicks.state.swallowNext = false), 0);
        },
        release: (release) => void placer.release(release),
      }),
    [clock, marks, clicks, placer],
  );
  useEffect(() => () => placeGesture.dispose(), [placeGesture]);

  // ---- hover what-if ------------------------------------------------------------------
  const hoverStore = useMemo(() => createHoverStore(), []);
  useEffect(() => {
    if (!setWhatIfPnL) return;
    const stakeNow = stakeOfRunner;
    const global = () => (live.current.env.settings.global ?? {}) as Record<string, unknown>;
    const whatIf = createHoverWhatIf({
      selectionId,
      hover: hoverStore,
      setWhatIfPnL,
      clock,
      key: () =>
        JSON.stringify([
          global().plantSeveralHedges === true,
          stakeNow()?.value,
          live.current.env.stakePlanOf?.(selectionId),
          global().cashoutMode,
        ]),
      compute: (hover) => {
        const market = store.getSnapshot()[marketId];
        const definitions = live.current.env.market.marketDefinitions;
        return whatIfForHover({
          hover,
          selectionId,
          marketId,
          runner: readRunner(),
          marketRunners: market?.runners ?? [],
          marketPnL: live.current.env.marketPnL?.() ?? {},
          selected: stakeNow(),
          plan: live.current.env.stakePlanOf?.(selectionId),
          cashoutMode: global().cashoutMode,
          asTyped: global().plantSeveralHedges === true,
          hedgeCancelsResting: global().cancelUnmatchedOnTrade === true,
          minContracts: minOrderSizeOf(definitions, market as Record<string, unknown> | undefined),
          takerFeeRate: typeof market?.feeRate === 'number' ? market.feeRate : 0,
          smartRoutedClose: (args) => pageOrderStores().smartClose.whatIfSmartRoutedClose(args as never),
          calculateWhatIf: (map, bet) => pnl.calculateWhatIf(map, bet),
        });
      },
    });
    return () => {
      whatIf.dispose();
      hoverStore.setHover(null);
      setWhatIfPnL(clearWhatIfOf(selectionId));
    };
  }, [setWhatIfPnL, hoverStore, selectionId, marketId, clock, store, readRunner]);

  const onMouseDown = (event: React.MouseEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    const hit = hitAt(event);
    clicks.press(hit);
    if (
      (env.settings.marketGlobal as { dragToPlaceOnSeveralCells?: unknown } | undefined)?.dragToPlaceOnSeveralCells ===
        true &&
      placeGesture.start(event, hit)
    )
      return;
    const el = scrollerRef.current;
    const model = state.model;
    if (
      !el ||
      !model ||
      (env.settings.marketGlobal as { dragToReprice?: unknown } | undefined)?.dragToReprice === false
    )
      return;
    const rule = displayRuleOf(
      (env.settings.marketGlobal as { showExchangeStakeOnOrders?: unknown } | undefined)?.showExchangeStakeOnOrders,
    );
    const pick = hitTestRestingPill({
      ...pointerOnBody(event, el),
      unmatchedByPrice: model.unmatchedByPrice,
      resolveSide: (order) => (rule.isLay(order) ? 'lay' : 'back'),
      pillColumn: view.pillColumn,
    });
    if (pick) drag.start(pick, event);
  };
  const onClick = (event: React.MouseEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    clicks.click(hitAt(event));
  };

  const onMove = (event: React.MouseEvent<HTMLDivElement>) => {
    const hit = hitAt(event);
    const column = hit ? columns.findIndex((c) => c.key === hit.columnKey) : -1;
    const next = hit && column >= 0 && hit.columnKey !== 'history' ? { row: hit.rowIndex, column } : null;
    setHover((current) => (current?.row === next?.row && current?.column === next?.column ? current : next));
    const swap =
      (env.settings.marketGlobal as { invertedColorsInLadder?: unknown } | undefined)?.invertedColorsInLadder === true;
    const side = sideOfColumn(hit?.columnKey, swap);
    hoverStore.setHover(hit && side ? { odd: hit.price, side } : null);
  };

  const columnsText = useMemo(() => columns.map((c) => `${c.key}:${c.x}:${c.width}`).join(','), [columns]);
  const pricesText = useMemo(() => prices.join(','), [prices]);
  const outline = hoverOutlineWidth(rowHeight);
  const hoverColour = view.theme.hoverOutline ?? '#FBBF24';
  const pnlColumn = columns.find((c) => c.key === 'pnl');
  const centerColumn = columns.find((c) => c.key === 'center');
  const markerColumn = columns.find((c) => c.key === view.pillColumn) ?? centerColumn ?? columns[0];
  const bodyStyle: CSSProperties = {
    position: 'relative',
    height: height ?? '100%',
    overflowY: 'scroll',
    overflowAnchor: 'none',
    scrollbarWidth: 'none',
    flex: 1,
  };

  return (
    <div
      ref={frameRef}
      data-ladder={selectionId}
      style={{ position: 'relative', display: 'flex', flexDirection: 'column', width: '100%', overflow: 'hidden' }}
    >
      <FeedStaleOverlay marketId={marketId} />
      <div style={{ display: 'flex', position: 'relative' }}>
        <canvas
          ref={headerRef}
          width={Math.round(width * layout.scale)}
          height={Math.round(rowHeight * layout.scale)}
          style={{ width, height: rowHeight, display: 'block' }}
        />
        {pnlColumn && (
          <button
            type="button"
            title={view.pnlInPercentage ? t('runner.showPnlInDollars') : t('runner.showPnlAsPercent')}
            onClick={() => env.updateSettings('marketGlobal.pnlInPercentage', !view.pnlInPercentage)}
            style={{
              position: 'absolute',
              left: pnlColumn.x,
              width: pnlColumn.width,
              top: 0,
              height: rowHeight,
              background: 'transparent',
              border: 0,
              cursor: 'pointer',
              outlineColor: hoverColour,
              outlineWidth: outline,
            }}
          />
        )}
        <span style={{ width: minimapWidth }} />
      </div>
      <div style={{ display: 'flex', flex: 1 }}>
        <div
          ref={scrollerRef}
          data-ladder-body=""
          // Where the rows and columns are, for tools that drive the canvas (end-to-end cases).
          data-row-height={rowHeight}
          data-columns={columnsText}
          data-prices={pricesText}
          style={cursor ? { ...bodyStyle, cursor } : bodyStyle}
          onScroll={onScroll}
          onWheel={() => {
            marks.interacted = true;
            marks.lastScrollAt = clock.now();
          }}
          onMouseEnter={() => void (marks.pointerInside = true)}
          onMouseLeave={() => {
            marks.pointerInside = false;
            setHover(null);
            hoverStore.setHover(null);
          }}
          onMouseMove={onMove}
          onMouseDown={onMouseDown}
          onClick={onClick}
        >
          <div style={{ height: prices.length * rowHeight, width, position: 'relative' }}>
            <canvas
              ref={bodyRef}
              width={Math.round(width * layout.scale)}
              height={layout.pixelHeight}
              style={{ position: 'absolute', left: 0, top: 0, width, height: layout.cssHeight, display: 'block' }}
            />
            {marker && (
              <div
                data-reprice-marker=""
                style={{
                  position: 'absolute',
                  pointerEvents: 'none',
                  left: markerColumn?.x ?? 0,
                  width: markerColumn?.width ?? 0,
                  top: marker.rowIndex * rowHeight,
                  height: rowHeight,
                  background: hoverColour,
                  opacity: marker.opacity,
                }}
              />
            )}
            {placeMarker && (
              <div
                data-drag-place-marker=""
                style={{
                  position: 'absolute',
                  pointerEvents: 'none',
                  left: placeMarker.x,
                  width: placeMarker.width,
                  top: placeMarker.fromRow * rowHeight,
                  height: (placeMarker.toRow - placeMarker.fromRow + 1) * rowHeight,
                  outline: `${outline}px solid ${hoverColour}`,
                }}
              >
                {placeMarker.labels.map((label) => (
                  <div
                    key={label.rowIndex}
                    style={{
                      position: 'absolute',
                      left: 0,
                      right: 0,
                      top: (label.rowIndex - placeMarker.fromRow) * rowHeight,
                      height: rowHeight,
                      lineHeight: `${rowHeight}px`,
                      textAlign: 'center',
                      background: label.text ? DRAG_PLACE_FILL : 'transparent',
                      color: DRAG_PLACE_TEXT,
                      fontWeight: 'bold',
                      fontSize: dragPlaceFontPx(rowHeight),
                    }}
                  >
                    {label.text}
                  </div>
                ))}
              </div>
            )}
            {hover && columns[hover.column] && (
              <div
                data-hover-outline=""
                style={{
                  position: 'absolute',
                  pointerEvents: 'none',
                  left: (columns[hover.column]?.x ?? 0) + 1,
                  top: hover.row * rowHeight + 1,
                  width: (columns[hover.column]?.width ?? 0) - 2,
                  height: rowHeight - 2,
                  boxSizing: 'border-box',
                  border: `${outline}px solid ${hoverColour}`,
                }}
              />
            )}
            {target?.kind === 'band' && (
              <>
                <div
                  data-target-band=""
                  style={{
                    position: 'absolute',
                    pointerEvents: 'none',
                    left: 0,
                    width,
                    top: target.top,
                    height: rowHeight,
                    background: hoverColour,
                    opacity: TARGET_BAND_OPACITY,
                  }}
                />
                {centerColumn && (
                  <div
                    style={{
                      position: 'absolute',
                      pointerEvents: 'none',
                      left: centerColumn.x,
                      width: centerColumn.width,
                      top: target.top,
                      height: rowHeight,
                      boxSizing: 'border-box',
                      border: `${TARGET_OUTLINE_PX}px solid ${hoverColour}`,
                    }}
                  />
                )}
              </>
            )}
          </div>
          {target?.kind === 'arrow' && centerColumn && (
            <div
              data-target-arrow={target.arrow}
              style={{
                position: 'sticky',
                pointerEvents: 'none',
                [target.arrow === '▲' ? 'top' : 'bottom']: 0,
                marginLeft: centerColumn.x,
                width: centerColumn.width,
                height: target.height,
                lineHeight: `${target.height}px`,
                textAlign: 'center',
                background: hoverColour,
                color: TARGET_ARROW.text,
                font: TARGET_ARROW.font,
              }}
            >
              {target.arrow}
            </div>
          )}
        </div>
        <LadderMinimap
          ref={minimapRef}
          width={minimapWidth}
          height={viewportHeight}
          rowHeight={rowHeight}
          swapSides={view.swapSides}
          scroller={scrollerRef}
          rows={() => {
            const model = state.model;
            return Array.from({ length: model?.totalRows ?? 0 }, (_, i) => model?.rowAt(i) ?? {});
          }}
          onInteract={() => {
            marks.interacted = true;
            marks.lastScrollAt = clock.now();
          }}
        />
      </div>
    </div>
  );
}
