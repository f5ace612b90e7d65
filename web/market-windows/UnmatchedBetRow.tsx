// One line of a market window's unmatched-orders list: when, which runner,
// the amount and the price, with a cancel; a click scrolls that runner's
// ladder to the order's price.

import { memo, useState } from 'react';
import { useTranslation } from 'react-i18next';

import type { BetRecord } from '../bets/bet-record';
import { bets as betMaths } from '../bets/bets';
import { ladderColourMode } from '../ladder/looks';
import { orderAmountRule } from '../ladder/stakes';
import { TimeAgo } from '../ladder/views/BetsListRow';
import { useScrollToLadderLenient } from '../ladder/views/scroll-to-ladder';
import { useServices } from '../orders/views/ServicesProvider';
import { useUserSettings } from '../settings/UserSettingsProvider';
import { useMarketPriceDisplayType } from './MarketProvider';
import { Tooltip } from './Tooltip';
import {
  betRowAttributes,
  ordersEqualForDisplay,
  unmatchedPriceText,
  unmatchedRowColours,
  unmatchedRowTone,
} from './unmatched-row-rules';

export interface UnmatchedBetRowProps {
  bet: BetRecord;
  marketData: { id?: unknown } | null | undefined;
  hideRunnerName?: boolean;
  showDeleteInLine?: boolean;
  hideSide?: boolean;
  showDate?: boolean;
  hideBottom?: boolean;
}

type CancelBet = (input: { marketId: string; bets: readonly BetRecord[] }) => unknown;

function placedText(value: unknown, locale: string | undefined): string {
  const raw = typeof value === 'string' && /^\d+$/.test(value) ? Number(value) : value;
  const date = new Date(raw as string | number);
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleString(locale);
}

function UnmatchedBetRowView({
  bet,
  marketData,
  hideRunnerName = false,
  showDeleteInLine = false,
  hideSide = false,
  showDate = false,
  hideBottom = false,
}: UnmatchedBetRowProps) {
  const { t } = useTranslation();
  const { settings } = useUserSettings();
  const { betService, locationService } = useServices();
  const { setScrollToOdd } = useScrollToLadderLenient();
  const displayType = useMarketPriceDisplayType();
  const [hovered, setHovered] = useState(false);
  const marketGlobal = settings.marketGlobal;
  const tone = unmatchedRowTone(bet);
  const colours = unmatchedRowColours(tone, ladderColourMode(marketGlobal));
  const amount = betMaths.getDisplayAmount({ bet, mode: 'remaining', rule: orderAmountRule(marketGlobal) });
  const price = unmatchedPriceText(bet, displayType);
  const attributes = betRowAttributes(bet);
  const language = (settings.global as { language?: unknown } | undefined)?.language;
  const placed = bet.placedDate ?? (bet as { _placedDate?: unknown })._placedDate;

  const cancel = () => {
    const run = (betService as { cancelBet?: CancelBet } | null | undefined)?.cancelBet;
    if (typeof run !== 'function') return;
    const marketId = String(marketData?.id ?? '');
    void Promise.resolve()
      .then(() => run.call(betService, { marketId, bets: [bet] }))
      .catch(() => undefined);
  };
  const cancelButton = (
    <button
      type="button"
      data-testid="unmatched-bet-cancel"
      aria-label={t('runner.cancelOrder', 'Cancel order')}
      title={t('runner.cancelOrder', 'Cancel order')}
      onClick={(event) => {
        event.stopPropagation();
        cancel();
      }}
      style={{ background: 'transparent', border: 0, color: 'inherit', cursor: 'pointer', padding: '0 2px' }}
    >
      ×
    </button>
  );
  const sideText = tone === 'close' || tone === 'lay' ? t('shared.lay', 'Lay') : t('shared.back', 'Back');

  return (
    <div
      data-testid="unmatched-bet-row"
      data-bet-id={attributes.id}
      data-bet-src={attributes.src}
      data-bet-life={attributes.life}
      data-tone={tone}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onClick={() => {
        const odd = Number(bet.price);
        if (bet.selectionId !== undefined && bet.selectionId !== '' && Number.isFinite(odd) && odd > 0) {
          setScrollToOdd({ selectionId: String(bet.selectionId), odd });
        }
      }}
      style={{ ...colours, fontSize: 11, padding: '1px 4px', borderRadius: 2, cursor: 'pointer' }}
    >
      <div style={{ display: 'flex', gap: 4, alignItems: 'center', whiteSpace: 'nowrap' }}>
        {showDate && (
          <span data-part="time">
            <TimeAgo date={placed} removeAgo />
          </span>
        )}
        {!hideRunnerName && bet.runnerName && <span data-part="runner">{bet.runnerName}</span>}
        {!hideSide && <span data-part="side">{sideText}</span>}
        <span data-part="amount">{locationService.formatCurrency(amount)}</span>
        <span aria-hidden="true">·</span>
        <span data-part="price">{price}</span>
        {showDeleteInLine && cancelButton}
      </div>
      {!hideBottom && hovered && (
        <div style={{ display: 'flex', gap: 4, alignItems: 'center' }}>
          <Tooltip content={`Placed Date: ${placedText(placed, typeof language === 'string' ? language : undefined)}`}>
            <span data-part="info" aria-label="info">
              ⓘ
            </span>
          </Tooltip>
          {!showDeleteInLine && cancelButton}
        </div>
      )}
    </div>
  );
}

/** Drawn again only when a flag, the market's id or the order's displayed fields change. */
export const UnmatchedBetRow = memo(
  UnmatchedBetRowView,
  (a, b) =>
    a.hideRunnerName === b.hideRunnerName &&
    a.showDeleteInLine === b.showDeleteInLine &&
    a.hideSide === b.hideSide &&
    a.showDate === b.showDate &&
    a.hideBottom === b.hideBottom &&
    a.marketData?.id === b.marketData?.id &&
    ordersEqualForDisplay(a.bet, b.bet),
);
