// One matched bet in the market window's bets list, and the ticking "ago" text.

import { memo, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import type { BetRecord } from '../../bets/bet-record';
import { betSignature, isCloseOrder } from '../../bets/bet-list';
import { bets as betMaths } from '../../bets/bets';
import { isBackSide, isLaySide } from '../../bets/bet-record';
import { clockTime, decimalOddsText, timeAgo, TIME_AGO_REFRESH_MS, type BetsListColumn } from '../bets-list';

export function TimeAgo({
  date,
  removeAgo = false,
  now = Date.now,
}: {
  date: unknown;
  removeAgo?: boolean;
  now?: () => number;
}) {
  const [, tick] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => tick((n) => n + 1), TIME_AGO_REFRESH_MS);
    return () => clearInterval(timer);
  }, []);
  return <>{timeAgo(date, removeAgo, now())}</>;
}

export interface BetsListRowProps {
  bet: BetRecord;
  filterSide?: string;
  columns?: readonly BetsListColumn[];
  formatMoney?: (value: number) => string;
}

const SIDE_COLOURS = {
  lay: { background: '#f87171', color: '#111' },
  back: { background: '#60a5fa', color: '#111' },
  other: { background: '#facc15', color: '#111' },
  close: { background: '#f87171', color: '#1c1917' },
};

function BetsListRowView({ bet, columns, formatMoney = (v) => v.toFixed(2) }: BetsListRowProps) {
  const { t } = useTranslation();
  const close = isCloseOrder(bet);
  const side = close
    ? 'close'
    : isLaySide(bet.side ?? bet.rawSide)
      ? 'lay'
      : isBackSide(bet.side ?? bet.rawSide)
        ? 'back'
        : 'other';
  const matched = Number(bet.sizeMatched ?? 0) > 0;
  const bsp = bet.bspLiability !== undefined && bet.bspLiability !== null;
  const amount = bsp && !matched ? Number(bet.bspLiability) : betMaths.getDisplayAmount({ bet, mode: 'matched' });
  const priced = Number(bet.avgPriceMatched) > 0;
  const price = priced ? decimalOddsText(bet._displayPrice ?? bet.avgPriceMatched) : '';
  const shows = (c: BetsListColumn) => !columns || columns.includes(c);
  const badges = bsp && (
    <>
      <span data-badge="state">{matched ? 'Matched' : 'Pending'}</span>
      <span data-badge="bsp">BSP</span>
    </>
  );
  const sideText = close ? t('market.betsList.sell') : side === 'lay' ? t('shared.lay') : t('shared.back');
  return (
    <div data-side={side} style={{ display: 'flex', justifyContent: 'space-between', ...SIDE_COLOURS[side] }}>
      <span>
        {columns && shows('time') && <span>{clockTime(bet._placedDate ?? bet.placedDate)}</span>}
        {shows('runner') && <span>{bet.runnerName}</span>}
        {columns && shows('side') && <span>{sideText}</span>}
      </span>
      <span>
        {shows('stake') && (
          <>
            {badges}
            <span>{formatMoney(amount)}</span>
          </>
        )}
        {priced && shows('stake') && shows('odds') && <span> · </span>}
        {priced && shows('odds') && <span>{price}</span>}
      </span>
    </div>
  );
}

/** Re-rendered only when the filter side, the columns or the bet's fingerprint changes. */
export const BetsListRow = memo(
  BetsListRowView,
  (a, b) =>
    a.filterSide === b.filterSide &&
    (a.columns ?? []).join() === (b.columns ?? []).join() &&
    betSignature(a.bet) === betSignature(b.bet),
);
