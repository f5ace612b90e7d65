// The strip at the top of a crypto up/down market's window: the live coin
// price against the price to beat, the countdown, the last 8 windows and a
// small chart; after the end the result, and the move on to the next
// window's market, by hand or by itself.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import {
  cryptoWindow,
  formatLivePrice,
  nyClock,
  nyClockWithDate,
  nextWindowBounds,
  windowRange,
} from '../../../navigator/crypto/catalogue';
import { useNow } from '../../../navigator/crypto/clock';
import { useCryptoPrices } from '../../../navigator/crypto/hooks';
import { firstMarketOf, metadataPriceToBeat } from '../../../navigator/crypto/up-down/events';
import {
  capturedPrices,
  fetchOpenPrices,
  openPrices,
  pageOpenPriceTimers,
} from '../../../navigator/crypto/up-down/open-prices';
import { capturedStartPrice, feedPriceAt, rowFeedKeys } from '../../../navigator/crypto/up-down/price';
import { useServices } from '../../../orders/views/ServicesProvider';
import { HOSTS } from '../../../session/frontdoor/endpoints';
import { restRequest } from '../../../session/frontdoor/rest-request';
import { useUserSettings } from '../../../settings/UserSettingsProvider';
import { openNextCryptoWindow, type OpenNextStatus } from '../open-next';
import {
  addChartSample,
  autoNextAt,
  chartBucketMs,
  closePriceOf,
  countdownOf,
  DOT_CLASS,
  FEED_AFTER_END_MS,
  isEnded,
  NARROW_PANEL_PX,
  PAST_CLASS,
  panelState,
  panelViewOf,
  priceVsTarget,
  progressOf,
  shownBounds,
  TONE_CLASS,
  type ChartSample,
  type PanelView,
} from '../window-model';
import { parseCryptoWindowSlug, type CryptoWindowSlug } from '../window-slug';
import { CryptoWindowChart } from './CryptoWindowChart';
import { pageOpenNextDeps } from './open-next-page';
import { useCryptoWindowEvents } from './useCryptoWindowEvents';

import '../../../navigator/crypto/crypto.css';
import './crypto-window.css';

export interface CryptoWindowPanelProps {
  slug: unknown;
  closed?: boolean;
}

export function CryptoWindowPanel({ slug, closed = false }: CryptoWindowPanelProps) {
  const parsed = useMemo(() => parseCryptoWindowSlug(slug), [slug]);
  if (!parsed) return null;
  return <WindowPanel key={parsed.slug} window={parsed} closed={closed} />;
}

function useWidth(): [React.RefObject<HTMLDivElement | null>, number] {
  const ref = useRef<HTMLDivElement | null>(null);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const node = ref.current;
    if (!node || typeof ResizeObserver !== 'function') return undefined;
    const observer = new ResizeObserver(() => setWidth(node.getBoundingClientRect().width));
    observer.observe(node);
    setWidth(node.getBoundingClientRect().width);
    return () => observer.disconnect();
  }, []);
  return [ref, width];
}

const cryptoSettings = (settings: unknown): Record<string, unknown> => {
  const section = (settings as { crypto?: unknown } | null)?.crypto;
  return typeof section === 'object' && section !== null ? (section as Record<string, unknown>) : {};
};

function WindowPanel({ window: w, closed }: { window: CryptoWindowSlug; closed: boolean }) {
  const { t } = useTranslation();
  const now = useNow();
  const { settings, updateSettings } = useUserSettings();
  const { marketService } = useServices();
  const { coin, windowId, slug } = w;
  const catalogueWindow = cryptoWindow(windowId);
  const daily = catalogueWindow.kind === 'daily';

  // The event's own bounds once it is read; the last event seen decides the end until then.
  const lastEvent = useRef<unknown>(null);
  const guessBounds = shownBounds(lastEvent.current, w.bounds);
  const events = useCryptoWindowEvents({
    coin,
    windowId,
    bounds: w.bounds,
    slug,
    ended: isEnded(closed, now, guessBounds),
    closed,
  });
  lastEvent.current = events.event;
  const bounds = shownBounds(events.event, w.bounds);
  const ended = isEnded(closed, now, bounds);
  const state = panelState(now, bounds, ended);
  const market = firstMarketOf(events.event);
  const keys = useMemo(() => rowFeedKeys(coin, windowId, market), [coin, windowId, market]);

  // The feed runs until shortly after the end.
  const feed = useCryptoPrices(now < bounds.end + FEED_AFTER_END_MS);
  const point = feed.prices[keys.live];
  const live = point?.value ?? null;

  const [series, setSeries] = useState<readonly ChartSample[]>([]);
  useEffect(() => {
    if (!point || point.ts < bounds.start || point.ts > bounds.end) return;
    setSeries((s) => addChartSample(s, { t: point.ts, price: point.value }, chartBucketMs(bounds)));
  }, [point?.ts, point?.value, bounds.start, bounds.end]);

  // Price to beat: the event's, else captured by this page at the start, else the site's open price.
  const eventTarget = metadataPriceToBeat(events.event);
  const [, redraw] = useState(0);
  const started = now >= bounds.start;
  useEffect(() => {
    if (!catalogueWindow.capturesStart || eventTarget !== null || capturedPrices.get(slug) !== undefined) return;
    const price = capturedStartPrice(keys, bounds.start, now, feed);
    if (price !== null && capturedPrices.offer(slug, price)) redraw((n) => n + 1);
  }, [now, feed, keys, eventTarget, slug, bounds.start, catalogueWindow.capturesStart]);
  const fetchOpen = events.loaded && started && !ended && eventTarget === null && catalogueWindow.siteVariant !== '';
  useEffect(() => {
    if (!fetchOpen) return undefined;
    return fetchOpenPrices([{ coin, event: events.event, span: bounds, slug, keys }], windowId, {
      request: (url, options) => restRequest(url, options),
      site: HOSTS.site,
      timers: pageOpenPriceTimers,
      prices: openPrices,
      redraw: () => redraw((n) => n + 1),
    });
    // The open price is read once per slug and window; the row's other fields stand still meanwhile.
  }, [fetchOpen, slug, bounds.start, bounds.end, keys.lookback]);
  const targetNow = eventTarget ?? capturedPrices.get(slug) ?? openPrices.price(slug);
  const keptTarget = useRef<number | null>(null);
  if (targetNow !== null) keptTarget.current = targetNow;
  const target = targetNow ?? keptTarget.current;

  // Close: the event's final price, else the feed's at the end.
  const keptClose = useRef<number | null>(null);
  const closeNow =
    closePriceOf(events.event) ?? (ended && keptClose.current === null ? feedPriceAt(keys, bounds.end, feed) : null);
  if (closeNow !== null) keptClose.current = closeNow;
  const close = closePriceOf(events.event) ?? keptClose.current;

  const change = priceVsTarget(ended ? close : live, target);

  // The next market: by hand or, when asked, 5 s after the end was seen.
  const [status, setStatus] = useState<OpenNextStatus>('idle');
  const running = useRef(false);
  const succeeded = useRef(false);
  const latest = useRef({ events, settings, marketService });
  latest.current = { events, settings, marketService };
  const openNext = useCallback(
    async (automatic: boolean) => {
      if (running.current || (automatic && succeeded.current)) return;
      running.current = true;
      try {
        const { events: e, settings: s, marketService: service } = latest.current;
        const result = await openNextCryptoWindow(
          { event: e.next.event, findNext: e.findNext, coin, windowId },
          pageOpenNextDeps({ settings: s, marketService: service, setStatus }),
        );
        if (result !== null) succeeded.current = true;
      } finally {
        running.current = false;
      }
    },
    [coin, windowId],
  );

  const autoNext = cryptoSettings(settings).autoNext === true;
  const seenBeforeEnd = useRef(false);
  const endSeenAt = useRef<number | null>(null);
  if (!ended) seenBeforeEnd.current = true;
  else endSeenAt.current ??= Date.now();
  const autoAt = autoNext && ended && seenBeforeEnd.current ? autoNextAt(endSeenAt.current ?? now, bounds.end) : null;
  useEffect(() => {
    if (autoAt === null) return undefined;
    const timer = setTimeout(() => void openNext(true), Math.max(0, autoAt - Date.now()));
    return () => clearTimeout(timer);
  }, [autoAt, openNext]);

  const view = panelViewOf(cryptoSettings(settings).panelView);
  const setView = (next: PanelView) => updateSettings('crypto.panelView', next);
  const [ref, width] = useWidth();
  const narrow = width > 0 && width < NARROW_PANEL_PX;

  const clock = (ms: number) => (daily ? nyClockWithDate(ms) : nyClock(ms));
  const countdown = countdownOf(now, bounds);
  const countdownText = t(countdown.started ? 'crypto.banner.endsIn' : 'crypto.banner.startsIn', {
    time: countdown.time,
  });
  const badge = (
    <span className="zv-crypto-badge" style={{ background: coin.color, color: coin.ink }} aria-hidden="true">
      {coin.mark}
    </span>
  );
  const changeView = change ? (
    <span
      className={change.direction === 'up' ? 'zv-crypto-up' : 'zv-crypto-down'}
      title={t(change.direction === 'up' ? 'crypto.panel.upAhead' : 'crypto.panel.downAhead', { change: change.text })}
      data-testid="cw-change"
    >
      {change.direction === 'up' ? '▲' : '▼'} {change.text}
    </span>
  ) : (
    <span data-testid="cw-change">—</span>
  );
  const tone = ended
    ? events.result !== null
      ? TONE_CLASS[events.result]
      : TONE_CLASS.settling
    : change
      ? TONE_CLASS[change.direction]
      : TONE_CLASS.none;

  const rootClass = `zv-cw ${tone}${narrow ? ' zv-cw-narrow' : ''} zv-cw-${ended ? 'ended' : view}`;
  const common = {
    ref,
    className: rootClass,
    'data-testid': 'crypto-window-panel',
    'data-state': state,
    'data-slug': slug,
    'data-view': ended ? 'ended' : view,
  };

  if (ended) {
    const nextBounds = nextWindowBounds(windowId, bounds);
    const result = events.result;
    const autoSeconds = autoAt !== null && status === 'idle' ? Math.max(0, Math.ceil((autoAt - now) / 1000)) : null;
    const shown: string | null =
      status === 'opening'
        ? t('crypto.panel.opening')
        : status === 'missing'
          ? t('crypto.panel.nextMissing')
          : status === 'failed'
            ? t('crypto.panel.nextFailed')
            : autoSeconds !== null
              ? t('crypto.panel.movingIn', { seconds: autoSeconds })
              : null;
    const announced =
      shown ??
      (events.next.status === 'ready'
        ? t('crypto.panel.nextTrading')
        : events.next.status === 'loading'
          ? t('crypto.panel.nextFinding')
          : '');
    const closeChange = priceVsTarget(close, target);
    return (
      <div {...common}>
        {badge}
        <span className={`zv-cw-chip ${tone}`} data-testid="cw-result">
          {result === 'up'
            ? `▲ ${t('crypto.panel.upWon')}`
            : result === 'down'
              ? `▼ ${t('crypto.panel.downWon')}`
              : t('crypto.panel.settling')}
        </span>
        <span className="zv-cw-line" data-testid="cw-closed-line">
          {close !== null && target !== null && closeChange
            ? t('crypto.panel.closedAt', {
                close: formatLivePrice(close),
                target: formatLivePrice(target),
                change: closeChange.text,
              })
            : t('crypto.panel.target', { target: formatLivePrice(target) })}
        </span>
        <span className="zv-cw-spacer" />
        <label className="zv-cw-auto" title={t('crypto.panel.autoNext')}>
          <input
            type="checkbox"
            checked={autoNext}
            onChange={(e) => updateSettings('crypto.autoNext', e.target.checked)}
            data-testid="cw-auto"
          />
          {t('crypto.panel.autoShort')}
        </label>
        <button
          type="button"
          className="zv-cw-next"
          title={t('crypto.panel.nextMarket')}
          disabled={status === 'opening'}
          onClick={() => void openNext(false)}
          data-testid="cw-next"
        >
          {t('crypto.panel.nextShort')} {windowRange(windowId, nextBounds)} ›
        </button>
        {shown !== null && (
          <span className="zv-cw-status" data-testid="cw-status">
            {shown}
          </span>
        )}
        <span className="zv-cw-sr" role="status" aria-live="polite">
          {announced}
        </span>
      </div>
    );
  }

  if (view === 'mini')
    return (
      <div {...common}>
        {badge}
        {changeView}
        <span className="zv-cw-countdown" data-testid="cw-countdown">
          {countdownText}
        </span>
        <span className="zv-cw-spacer" />
        <button type="button" onClick={() => setView('compact')} data-testid="cw-show-info">
          {t('crypto.panel.showInfo')}
        </button>
      </div>
    );

  const targetText =
    target !== null ? formatLivePrice(target) : !started ? t('crypto.setAt', { time: clock(bounds.start) }) : '—';
  const liveDot = change ? DOT_CLASS[change.direction] : DOT_CLASS.none;
  return (
    <div {...common}>
      <div className="zv-cw-row">
        {badge}
        <span className="zv-cw-range" data-testid="cw-range">
          {windowRange(windowId, bounds)}
        </span>
        {changeView}
        <span className="zv-cw-spacer" />
        <span className="zv-cw-countdown" data-testid="cw-countdown">
          {countdownText}
        </span>
      </div>
      <div className="zv-cw-row">
        <span className="zv-cw-box zv-cw-target" data-testid="cw-target">
          <span className="zv-cw-label">{t('crypto.panel.toBeatShort')}</span> {targetText}
        </span>
        <span className="zv-cw-box" data-testid="cw-live">
          <span className={`zv-cw-dot ${liveDot}`} aria-hidden="true" />
          <span className="zv-cw-label">{t('crypto.panel.liveShort')}</span>{' '}
          <span data-testid="cw-live-price">{formatLivePrice(live)}</span>
        </span>
        <span className="zv-cw-past" role="group" aria-label={t('crypto.panel.last8Label')} data-testid="cw-past">
          {events.history.map((h) => {
            const kind = h.result ?? 'open';
            const time = clock(h.bounds.start);
            return (
              <span
                key={h.slug}
                className={`zv-cw-square ${PAST_CLASS[kind]}`}
                title={t(
                  kind === 'up'
                    ? 'crypto.panel.pastUpTitle'
                    : kind === 'down'
                      ? 'crypto.panel.pastDownTitle'
                      : 'crypto.panel.pastOpenTitle',
                  { time },
                )}
              >
                {kind === 'up' ? '▲' : kind === 'down' ? '▼' : '·'}
              </span>
            );
          })}
        </span>
        <span className="zv-cw-spacer" />
        {view === 'full' ? (
          <button type="button" onClick={() => setView('compact')} data-testid="cw-hide-chart">
            {t('crypto.panel.hideChart')}
          </button>
        ) : (
          <button type="button" onClick={() => setView('full')} data-testid="cw-show-chart">
            {t('crypto.panel.showChart')}
          </button>
        )}
        <button type="button" onClick={() => setView('mini')} data-testid="cw-fold">
          {t('crypto.panel.collapse')}
        </button>
      </div>
      <div className="zv-cw-progress" aria-hidden="true">
        <span style={{ width: `${(progressOf(now, bounds) * 100).toFixed(1)}%` }} />
      </div>
      {view === 'full' && (
        <CryptoWindowChart
          samples={series}
          target={target}
          width={width}
          label={(time) => t('crypto.panel.since', { time })}
          targetLabel={t('crypto.panel.chartTarget')}
          waiting={t('crypto.panel.waiting')}
          describe={(time) => t('crypto.panel.chartLabel', { coin: coin.name, time })}
          clock={clock}
        />
      )}
    </div>
  );
}
