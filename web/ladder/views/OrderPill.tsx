// One pill of the orders half: a resting group (click scrolls the ladder to
// its price, its button cancels the group's orders) or a matched fill.

import { memo, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import type { BetRecord } from '../../bets/bet-record';
import { isAwaitingConfirmation } from '../../bets/bet-list';
import { bets as betMaths } from '../../bets/bets';
import { effectivePriceDisplayType } from '../ladder-model';
import { ladderColourMode, orderPillPalette } from '../looks';
import { orderAmountRule } from '../stakes';
import type { OrderGroup } from '../panel/order-rows';
import { cancelLabel, feeHover, pillPriceChars, pillPriceText, showsSettlingMark } from '../panel/pill-text';
import { useLadderEnvironment } from './ladder-environment';
import { TimeAgo } from './BetsListRow';
import { useScrollToLadderLenient } from './scroll-to-ladder';

export const EXPAND_DELAY_MS = 140;
export const COLLAPSE_DELAY_MS = 220;

type CancelBet = (input: { bets: readonly BetRecord[]; marketId: string }) => unknown;

/** The bet service's cancel, when the window's service has one. */
export function useCancelBet(): CancelBet | null {
  const service = useLadderEnvironment().services.betService as { cancelBet?: unknown } | undefined;
  const cancel = service?.cancelBet;
  return typeof cancel === 'function' ? (input) => (cancel as CancelBet).call(service, input) : null;
}

const money = (value: number) => `${value < 0 ? '-' : ''}$${Math.abs(value).toFixed(2)}`;

export interface OrderPillProps {
  group: OrderGroup;
  matched: boolean;
  marketId: string;
  dense?: boolean;
}

function OrderPillView({ group, matched, marketId, dense = false }: OrderPillProps) {
  const { t } = useTranslation();
  const env = useLadderEnvironment();
  const cancelBet = useCancelBet();
  const { setScrollToOdd } = useScrollToLadderLenient();
  const marketGlobal = env.settings.marketGlobal;
  const displayType = effectivePriceDisplayType(env.settings, env.market.isCryptoUpDown === true);
  const palette = orderPillPalette(ladderColourMode(marketGlobal), { side: group.side, matched });
  const first = group.bets[0];
  const priceText = pillPriceText(group.price, displayType, first);
  const hover = matched ? feeHover(group.fee, group.base) : null;
  const [hovered, setHovered] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [firstSeen] = useState(() => Date.now());
  const several = !matched && group.bets.length > 1;
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const later = (open: boolean, ms: number) => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setExpanded(open), ms);
  };
  const cancel = (orders: readonly BetRecord[]) => {
    if (cancelBet) void Promise.resolve(cancelBet({ marketId, bets: orders })).catch(() => undefined);
  };
  const label = cancelLabel(group.bets.length);
  const settling =
    matched && first !== undefined && showsSettlingMark(isAwaitingConfirmation(first), firstSeen, Date.now());
  const selectionId = String(first?.selectionId ?? '');

  return (
    <div
      data-testid={matched ? 'order-pill-matched' : 'order-pill'}
      data-side={group.side}
      onMouseEnter={() => {
        setHovered(true);
        if (several) later(true, EXPAND_DELAY_MS);
      }}
      onMouseLeave={() => {
        setHovered(false);
        if (several) later(false, COLLAPSE_DELAY_MS);
      }}
      onFocus={() => several && setExpanded(true)}
      style={{
        position: 'relative',
        display: 'flex',
        flexDirection: 'column',
        background: palette.tint,
        borderRadius: 3,
        margin: dense ? '1px 2px' : '2px 4px',
        paddingLeft: 6,
      }}
    >
      <div style={{ position: 'absolute', left: 0, top: 0, bottom: 0, display: 'flex', gap: 1 }}>
        {group.bets.slice(0, 3).map((b, i) => (
          <span key={i} style={{ width: 3, background: palette.bar, opacity: palette.barOpacity }} />
        ))}
      </div>
      <div
        role={matched ? undefined : 'button'}
        tabIndex={matched ? undefined : 0}
        onClick={() => !matched && selectionId && setScrollToOdd({ selectionId, odd: group.price })}
        style={{ display: 'flex', alignItems: 'center', gap: 6, cursor: matched ? 'default' : 'pointer' }}
      >
        <span
          data-testid="order-pill-price"
          style={{
            minWidth: `${pillPriceChars(displayType)}ch`,
            color: palette.oddsText,
            border: `1px solid ${palette.oddsBorder}`,
            padding: '0 2px',
            textAlign: 'center',
          }}
        >
          {priceText}
        </span>
        <span data-testid="order-pill-amount" style={{ color: palette.amountText, flex: 1 }}>
          {hover && hovered ? (
            <>
              {money(hover.base)} ({hover.fee})
            </>
          ) : (
            money(group.amount)
          )}
        </span>
        {settling && (
          <span data-testid="order-pill-settling" title="Ridivedaza matched this fill and is settling it on chain">
            ⧗
          </span>
        )}
        <span style={{ color: palette.metaText, opacity: 0.7 }}>
          <TimeAgo date={group.date} removeAgo />
        </span>
        {!matched && cancelBet && (
          <button
            type="button"
            data-testid="order-pill-cancel"
            title={t(label.key, { count: label.count })}
            aria-label={t(label.key, { count: label.count })}
            onClick={(e) => {
              e.stopPropagation();
              cancel(group.bets);
            }}
            style={{ fontSize: 11, lineHeight: 1, padding: '0 4px' }}
          >
            ×
          </button>
        )}
      </div>
      {several && expanded && (
        <div data-testid="order-pill-orders">
          {group.bets.map((bet, i) => (
            <div key={bet.betId ?? bet.orderId ?? i} style={{ display: 'flex', gap: 6, fontSize: '0.9em' }}>
              <span style={{ flex: 1 }}>
                {money(betMaths.getDisplayAmount({ bet, rule: orderAmountRule(marketGlobal) }))}
              </span>
              <TimeAgo date={bet.placedDate} removeAgo />
              <button
                type="button"
                title={t('runner.cancelOrder')}
                aria-label={t('runner.cancelOrder')}
                onClick={() => cancel([bet])}
                style={{ fontSize: 11, lineHeight: 1, padding: '0 4px' }}
              >
                ×
              </button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

export const OrderPill = memo(OrderPillView);
