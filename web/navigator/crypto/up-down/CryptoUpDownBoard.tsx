// The up/down board: one row per coin with its live price, the price to beat,
// the change between them and the Up and Down prices of the window's market;
// a row opens the market.

import { useEffect, useMemo, useReducer, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';

import { restRequest } from '../../../session/frontdoor/rest-request';
import { HOSTS } from '../../../session/frontdoor/endpoints';
import { usePageVisibility } from '../../../streams/signals/usePageVisibility';
import { fieldsOf, textOf } from '../../../streams/catalogue/read';
import type { OpenNavigatorMarket } from '../../open-market';
import { useNavigatorFilters } from '../../state/NavigatorFiltersProvider';
import {
  cryptoWindow,
  forcedMarketName,
  formatCents,
  formatLivePrice,
  nyClock,
  nyClockWithDate,
  pillShade,
  pillTextIsWhite,
  priceChange,
  searchCoins,
  type Bounds,
  type CryptoCoin,
  type WindowId,
} from '../catalogue';
import { CryptoWindowBanner } from '../CryptoWindowBanner';
import { CoinBadge, CryptoBoardFrame, isCompactWidth, NoRows, useElementWidth } from '../BoardParts';
import type { CryptoPrices } from '../hooks';
import { useTokenQuotes } from '../hooks';
import { eventSpan, firstMarketOf, metadataPriceToBeat, slugOfEvent, upDownTokens, type UpDownTokens } from './events';
import { coinsOfWindow } from './lookup';
import { capturedPrices, fetchOpenPrices, openPrices, pageOpenPriceTimers, priceToBeat } from './open-prices';
import { capturedStartPrice, rowFeedKeys, upDownCents, type RowFeedKeys } from './price';
import { useUpDownWindow } from './useUpDownWindow';

import '../crypto.css';

export interface UpDownRow {
  coin: CryptoCoin;
  event: unknown;
  market: unknown;
  tokens: UpDownTokens;
  span: Bounds;
  slug: string;
  keys: RowFeedKeys;
}

export function rowsOf(windowId: WindowId, events: Readonly<Record<string, unknown>> | null): UpDownRow[] {
  if (!events) return [];
  const rows: UpDownRow[] = [];
  for (const coin of coinsOfWindow(windowId)) {
    const event = events[coin.id];
    const market = firstMarketOf(event);
    const tokens = upDownTokens(market);
    const span = eventSpan(event);
    if (event === undefined || !tokens || !span) continue;
    rows.push({
      coin,
      event,
      market,
      tokens,
      span,
      slug: slugOfEvent(event),
      keys: rowFeedKeys(coin, windowId, market),
    });
  }
  return rows;
}

export interface CryptoUpDownBoardProps {
  onOpenMarket: OpenNavigatorMarket;
  bodyStyle?: CSSProperties;
  feed: CryptoPrices;
}

export function CryptoUpDownBoard({ onOpenMarket, bodyStyle, feed }: CryptoUpDownBoardProps) {
  const { t } = useTranslation();
  const { filters, setCryptoWindow } = useNavigatorFilters();
  const windowId = cryptoWindow(filters.cryptoWindow).id;
  const state = useUpDownWindow(windowId);
  const { visible = true } = usePageVisibility();
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const [ref, width] = useElementWidth();
  const compact = isCompactWidth(width);
  const running = state.which === 'this';

  const allRows = useMemo(() => rowsOf(windowId, state.events), [windowId, state.events]);
  const matching = useMemo(() => new Set(searchCoins(filters.searchQuery).map((c) => c.id)), [filters.searchQuery]);
  const rows = allRows.filter((row) => matching.has(row.coin.id));
  const tokenIds = useMemo(() => allRows.flatMap((row) => [row.tokens.up, row.tokens.down]), [allRows]);
  const quotes = useTokenQuotes(tokenIds, visible && allRows.length > 0);
  const rowsKey = allRows.map((row) => row.slug).join(',');

  // The start price, recorded by the board itself while the window is young.
  useEffect(() => {
    if (!running || !cryptoWindow(windowId).capturesStart) return;
    const now = Date.now();
    let changed = false;
    for (const row of allRows) {
      if (metadataPriceToBeat(row.event) !== null || capturedPrices.get(row.slug) !== undefined) continue;
      const price = capturedStartPrice(row.keys, row.span.start, now, feed);
      if (price !== null && capturedPrices.offer(row.slug, price)) changed = true;
    }
    if (changed) redraw();
  }, [running, windowId, allRows, feed]);

  // Otherwise the open price from the web site, only while the page is seen.
  useEffect(() => {
    if (!running || !visible || allRows.length === 0) return undefined;
    return fetchOpenPrices(allRows, windowId, {
      request: (url, options) => restRequest(url, options),
      site: HOSTS.site,
      timers: pageOpenPriceTimers,
      prices: openPrices,
      redraw,
    });
    // The rows' slugs stand for the rows.
  }, [running, visible, rowsKey, windowId]);

  const bannerBounds = allRows[0]?.span ?? state.bounds;
  const nextStart = (ms: number) => (cryptoWindow(windowId).kind === 'daily' ? nyClockWithDate(ms) : nyClock(ms));

  let body;
  if (allRows.length === 0) body = <NoRows status={state.status} onRetry={state.refresh} empty={t('crypto.empty')} />;
  else if (rows.length === 0) body = <p className="zv-crypto-note">{t('crypto.noMatch')}</p>;
  else
    body = (
      <>
        {!compact && (
          <div className="zv-crypto-heads" aria-hidden="true">
            <span>{t('crypto.column.coin')}</span>
            <span>{t('crypto.column.price')}</span>
            <span>{t('crypto.column.priceToBeat')}</span>
            <span>{t('crypto.column.change')}</span>
            <span>{t('crypto.column.market')}</span>
          </div>
        )}
        {rows.map((row) => {
          const live = feed.prices[row.keys.live]?.value ?? null;
          const base = priceToBeat(row, running);
          const change = priceChange(live, base);
          const cents = upDownCents(quotes[row.tokens.up], row.market);
          const up = cents ? cents.up / 100 : null;
          const down = cents ? cents.down / 100 : null;
          const baseText =
            base !== null
              ? formatLivePrice(base)
              : !running
                ? t('crypto.setAt', { time: nextStart(row.span.start) })
                : '—';
          const changeCell = change ? (
            <span className={change.direction === 'up' ? 'zv-crypto-up' : 'zv-crypto-down'}>
              {change.direction === 'up' ? '▲' : '▼'} {change.text}
            </span>
          ) : (
            <span>—</span>
          );
          const pill = (side: 'up' | 'down', p: number | null) => {
            const shade = pillShade(p);
            const rgb = side === 'up' ? '34 197 94' : '239 68 68';
            return (
              <span
                className={`zv-crypto-pill${pillTextIsWhite(shade) ? '' : side === 'up' ? ' zv-crypto-up' : ' zv-crypto-down'}`}
                style={{ background: `rgb(${rgb} / ${shade})`, color: pillTextIsWhite(shade) ? '#ffffff' : undefined }}
              >
                {side === 'up' ? `▲ ${t('crypto.up')}` : `▼ ${t('crypto.down')}`} {formatCents(p)}
              </span>
            );
          };
          const fields = fieldsOf(row.event) ?? {};
          return (
            <button
              key={row.coin.id}
              type="button"
              className="zv-crypto-row"
              data-coin={row.coin.id}
              aria-label={t('crypto.open', { ticker: row.coin.ticker, up: formatCents(up), down: formatCents(down) })}
              onClick={() =>
                void onOpenMarket(row.market, {
                  eventId: textOf(fields.id),
                  eventTitle: textOf(fields.title),
                  event: row.event,
                  marketName: forcedMarketName(row.coin, windowId),
                })
              }
            >
              <span className="zv-crypto-coin">
                <CoinBadge coin={row.coin} />
                <span>
                  <strong>{row.coin.ticker}</strong>
                  {!compact && <span className="zv-crypto-name"> {row.coin.name}</span>}
                  {compact && <span data-testid="crypto-live"> {formatLivePrice(live)}</span>}
                  {compact && (
                    <span className="zv-crypto-sub" style={{ display: 'block' }}>
                      {changeCell} {base !== null ? t('crypto.vs', { price: formatLivePrice(base) }) : baseText}
                    </span>
                  )}
                </span>
              </span>
              {!compact && <span data-testid="crypto-live">{formatLivePrice(live)}</span>}
              {!compact && <span data-testid="crypto-base">{baseText}</span>}
              {!compact && changeCell}
              <span className="zv-crypto-pills">
                {pill('up', up)}
                {pill('down', down)}
              </span>
            </button>
          );
        })}
      </>
    );

  return (
    <CryptoBoardFrame
      boardRef={ref}
      compact={compact}
      testId="crypto-updown-board"
      value={windowId}
      onRefresh={state.refresh}
      refreshing={state.refreshing}
      bodyStyle={bodyStyle}
      banner={
        <CryptoWindowBanner
          windowId={windowId}
          bounds={bannerBounds}
          which={state.which}
          onWhich={state.setWhich}
          onWindow={(id) => setCryptoWindow(id)}
          compact={compact}
        />
      }
    >
      {body}
    </CryptoBoardFrame>
  );
}
