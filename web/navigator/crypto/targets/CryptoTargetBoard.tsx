// The price-target board: one row per coin with its live price and the
// nearest level above and below it, each with its Yes price; a level opens
// its market, the coin the whole event.

import { useMemo, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';

import { fieldsOf, textOf } from '../../../streams/catalogue/read';
import { usePageVisibility } from '../../../streams/signals/usePageVisibility';
import type { OpenNavigatorMarket } from '../../open-market';
import { useNavigatorFilters } from '../../state/NavigatorFiltersProvider';
import { CoinBadge, CryptoBoardFrame, isCompactWidth, NoRows, useElementWidth } from '../BoardParts';
import {
  formatLivePrice,
  formatTargetLevel,
  pillShade,
  pillTextIsWhite,
  searchCoins,
  type PeriodId,
} from '../catalogue';
import { CryptoWindowBanner } from '../CryptoWindowBanner';
import type { CryptoPrices } from '../hooks';
import { useTokenQuotes } from '../hooks';
import type { TokenQuotes } from '../token-quotes';
import { wholeCents } from '../up-down/price';
import type { TargetLevel } from './levels';
import { levelPrice, shownYesTokens, targetRows, type TargetRow } from './rows';
import { useTargetPeriod } from './useTargetPeriod';

export interface CryptoTargetBoardProps {
  periodId: PeriodId;
  feed: CryptoPrices;
  onOpenMarket: OpenNavigatorMarket;
  onOpenEvent: (event: unknown) => void;
  bodyStyle?: CSSProperties;
}

const eventOptions = (event: unknown) => {
  const fields = fieldsOf(event) ?? {};
  return { eventId: textOf(fields.id), eventTitle: textOf(fields.title), event };
};

function LevelCell({
  row,
  side,
  quotes,
  onOpenMarket,
}: {
  row: TargetRow;
  side: 'above' | 'below';
  quotes: TokenQuotes;
  onOpenMarket: OpenNavigatorMarket;
}) {
  const { t } = useTranslation();
  const level: TargetLevel | null = row[side];
  if (!level)
    return (
      <span className="zv-crypto-level-none" data-testid={`crypto-target-${side}`}>
        <span aria-hidden="true">—</span>
        <span className="zv-crypto-hidden">
          {t(side === 'above' ? 'crypto.target.noneAbove' : 'crypto.target.noneBelow')}
        </span>
      </span>
    );
  const p = levelPrice(level, quotes[level.yesToken]);
  const price = p === null ? '—' : `${wholeCents(p)}¢`;
  const up = level.direction === 'up';
  const shade = pillShade(p);
  const white = pillTextIsWhite(shade);
  const levelText = formatTargetLevel(level.level);
  return (
    <button
      type="button"
      className={`zv-crypto-pill zv-crypto-level${white ? '' : up ? ' zv-crypto-up' : ' zv-crypto-down'}`}
      data-testid={`crypto-target-${side}`}
      style={{ background: `rgb(${up ? '34 197 94' : '239 68 68'} / ${shade})`, color: white ? '#ffffff' : undefined }}
      aria-label={t(side === 'above' ? 'crypto.target.openAbove' : 'crypto.target.openBelow', {
        ticker: row.coin.ticker,
        level: levelText,
        price,
      })}
      onClick={() => void onOpenMarket(level.market, eventOptions(row.event))}
    >
      <span className={white ? undefined : up ? 'zv-crypto-up' : 'zv-crypto-down'}>{up ? '▲' : '▼'}</span> {levelText} ·{' '}
      {price}
    </button>
  );
}

export function CryptoTargetBoard({ periodId, feed, onOpenMarket, onOpenEvent, bodyStyle }: CryptoTargetBoardProps) {
  const { t } = useTranslation();
  const { filters, setCryptoWindow } = useNavigatorFilters();
  const { visible = true } = usePageVisibility();
  const state = useTargetPeriod(periodId, visible);
  const [ref, width] = useElementWidth();
  const compact = isCompactWidth(width);

  const allRows = useMemo(() => targetRows(periodId, state.events, feed.prices), [periodId, state.events, feed.prices]);
  const matching = useMemo(() => new Set(searchCoins(filters.searchQuery).map((c) => c.id)), [filters.searchQuery]);
  const rows = allRows.filter((row) => matching.has(row.coin.id));
  const tokenIds = useMemo(() => shownYesTokens(allRows), [allRows]);
  const quotes = useTokenQuotes(tokenIds, visible && tokenIds.length > 0);

  let body;
  if (allRows.length === 0)
    body = <NoRows status={state.status} onRetry={state.refresh} empty={t('crypto.target.empty')} />;
  else if (rows.length === 0) body = <p className="zv-crypto-note">{t('crypto.noMatch')}</p>;
  else
    body = (
      <>
        {!compact && (
          <div className="zv-crypto-heads zv-crypto-target-grid" aria-hidden="true">
            <span>{t('crypto.column.coin')}</span>
            <span>{t('crypto.column.livePrice')}</span>
            <span>{t('crypto.column.nearestAbove')}</span>
            <span>{t('crypto.column.nearestBelow')}</span>
          </div>
        )}
        {rows.map((row) => {
          const count =
            row.levels.length === 1 ? t('crypto.target.level') : t('crypto.target.levels', { n: row.levels.length });
          const live = <span data-testid="crypto-live">{formatLivePrice(row.live)}</span>;
          return (
            <div key={row.coin.id} className="zv-crypto-row zv-crypto-target-grid" data-coin={row.coin.id}>
              <button
                type="button"
                className="zv-crypto-coin zv-crypto-target-coin"
                aria-label={t('crypto.target.open', { ticker: row.coin.ticker })}
                onClick={() => onOpenEvent(row.event)}
              >
                <CoinBadge coin={row.coin} />
                <span>
                  <strong>{row.coin.ticker}</strong>
                  {compact ? (
                    <>
                      {' '}
                      {live}
                      <span className="zv-crypto-sub" style={{ display: 'block' }}>
                        {count}
                      </span>
                    </>
                  ) : (
                    <span className="zv-crypto-name">
                      {' '}
                      {row.coin.name} · {count}
                    </span>
                  )}
                </span>
              </button>
              {!compact && live}
              <span className={compact ? 'zv-crypto-pills' : 'zv-crypto-target-cell'}>
                <LevelCell row={row} side="above" quotes={quotes} onOpenMarket={onOpenMarket} />
                {compact && <LevelCell row={row} side="below" quotes={quotes} onOpenMarket={onOpenMarket} />}
              </span>
              {!compact && (
                <span className="zv-crypto-target-cell">
                  <LevelCell row={row} side="below" quotes={quotes} onOpenMarket={onOpenMarket} />
                </span>
              )}
            </div>
          );
        })}
      </>
    );

  return (
    <CryptoBoardFrame
      boardRef={ref}
      compact={compact}
      testId="crypto-target-board"
      value={periodId}
      onRefresh={state.refresh}
      refreshing={state.refreshing}
      bodyStyle={bodyStyle}
      banner={
        <CryptoWindowBanner
          windowId={periodId}
          bounds={state.bounds}
          onWindow={(id) => setCryptoWindow(id)}
          compact={compact}
        />
      }
    >
      {body}
    </CryptoBoardFrame>
  );
}
