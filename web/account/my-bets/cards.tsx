// The cards of the Positions and Open Orders tabs. A card is a button that
// opens its market; an order's Cancel button keeps its clicks and keys to
// itself so that cancelling never opens the market.

import type { KeyboardEvent, SyntheticEvent } from 'react';

import type { BetRecord } from '../../bets/bet-record';
import { Backdrop } from '../../navigator/views/Backdrop';
import {
  ActionButton,
  formatCents,
  formatShares,
  formatUsd,
  isBuyingSide,
  OutcomeChip,
  SideChip,
  signTone,
  StatusChip,
} from '../pieces';
import '../../navigator/views/board.css';
import { orderFigures, orderKey, orderTarget, positionTarget, type CardTarget } from './rules';

type Fields = Record<string, unknown>;

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

export const FILL_BAR_MAX_PX = 180;

function cardKeys(open: () => void) {
  return {
    role: 'button',
    tabIndex: 0,
    onClick: open,
    onKeyDown: (event: KeyboardEvent) => {
      if (event.target !== event.currentTarget) return;
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        open();
      }
    },
  };
}

export function PositionCard({ position, onOpen }: { position: Fields; onOpen: (target: CardTarget | null) => void }) {
  const title = text(position.title) || text(position.slug) || 'Unknown market';
  const pnlTone = signTone(position.cashPnl);
  return (
    <div
      className={`zv-mb-card zv-mb-card--${pnlTone}`}
      data-testid="position-card"
      data-condition-id={text(position.conditionId)}
      {...cardKeys(() => onOpen(positionTarget(position)))}
    >
      <Backdrop image={position.icon} bare />
      <div className="zv-mb-card__main">
        <span className="zv-mb-card__title" title={title}>
          {title}
        </span>
        <span className="zv-mb-card__chips">
          <OutcomeChip outcome={position.outcome} outcomeIndex={position.outcomeIndex} />
        </span>
      </div>
      <div className="zv-mb-card__figures">
        <span className={`zv-act-tone--${pnlTone}`} data-testid="position-pnl">
          {formatUsd(position.cashPnl, { sign: true })}
        </span>
        <span className="zv-mb-card__sub" data-testid="position-value">
          {formatUsd(position.currentValue)}
        </span>
      </div>
    </div>
  );
}

const stop = (event: SyntheticEvent) => event.stopPropagation();

export interface OpenOrderCardProps {
  order: BetRecord;
  market: Fields | undefined;
  cancelling: boolean;
  cancelAllowed: boolean;
  onCancel: (order: BetRecord) => void;
  onOpen: (target: CardTarget | null) => void;
}

export function OpenOrderCard({ order, market, cancelling, cancelAllowed, onCancel, onOpen }: OpenOrderCardProps) {
  const figures = orderFigures(order);
  const intent = (order._displayIntent ?? {}) as Fields;
  const title = text(market?.eventName) || text(market?.marketName) || text(order.marketId) || 'Unknown market';
  const stripe = isBuyingSide(figures.side) ? 'positive' : 'negative';
  return (
    <div
      className={`zv-mb-card zv-mb-card--${stripe}`}
      data-testid="open-order-card"
      data-order-id={orderKey(order) ?? ''}
      aria-busy={cancelling || undefined}
      {...cardKeys(() => onOpen(orderTarget(order, market)))}
    >
      <Backdrop image={market?.icon || market?.image} bare />
      <div className="zv-mb-card__main">
        <span className="zv-mb-card__title" title={title}>
          {title}
        </span>
        <span className="zv-mb-card__chips">
          <SideChip side={figures.side} />
          <OutcomeChip
            outcome={order.runnerName ?? intent.displayRunnerName}
            outcomeIndex={order.outcomeIndex ?? intent.outcomeIndex}
          />
          <span className="zv-mb-card__price">@ {formatCents(order.price)}</span>
          <StatusChip status={order.status} />
        </span>
        {figures.size > 0 && (
          <span className="zv-mb-bar" style={{ maxWidth: FILL_BAR_MAX_PX }}>
            <span
              className="zv-mb-bar__fill"
              data-testid="order-fill"
              style={{ width: `${Math.min(figures.filledShare, 100)}%` }}
            />
          </span>
        )}
      </div>
      <div className="zv-mb-card__figures">
        <span data-testid="order-value">{formatUsd(figures.value)}</span>
        {figures.size > 0 && (
          <span className="zv-mb-card__sub" data-testid="order-filled">
            {formatShares(figures.matched)}/{formatShares(figures.size)} filled
          </span>
        )}
      </div>
      <ActionButton
        size="xs"
        label={cancelling ? 'Cancelling…' : 'Cancel'}
        data-testid="order-cancel"
        disabled={cancelling || !cancelAllowed}
        onClick={(event) => {
          event.stopPropagation();
          onCancel(order);
        }}
        onKeyDown={stop}
      />
    </div>
  );
}
