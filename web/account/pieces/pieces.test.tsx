// @vitest-environment jsdom
import { cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../navigator/views/Backdrop', () => ({
  Backdrop: ({ image }: { image?: unknown }) => <i data-testid="backdrop" data-image={String(image)} />,
}));

import { isAccountMovement, isRewardActivity, movementLabel, signedValue } from './activity';
import { ActivityCard } from './ActivityCard';
import { ActivityKindCell, OutcomeChip, PriceSizeCell, StatusChip, TypeChip } from './chips';
import { formatAgo, formatCents, formatOdds, formatShares, formatUsd, signTone } from './formats';

process.env.TZ = 'UTC';
const en = { locale: 'en-US' };
const NOW = Date.UTC(2026, 4, 20, 12, 0, 0);
const NOW_S = NOW / 1000;

afterEach(cleanup);

describe('formats', () => {
  it.each([
    [formatUsd(-0.004, { sign: true, ...en }), '-$0.00'],
    [formatUsd(0, { sign: true, ...en }), '$0.00'],
    [formatUsd(0.004, { sign: true, ...en }), '+$0.00'],
    [formatUsd(1234.5, en), '$1,234.50'],
    [formatUsd(-1234.5, en), '-$1,234.50'],
    [formatUsd('12.345', en), '$12.35'],
    [formatUsd(1234.5, { locale: 'de-DE' }), '$1.234,50'],
    [formatUsd(null), '—'],
    [formatUsd(''), '—'],
    [formatUsd('abc'), '—'],
    [formatUsd(Infinity), '—'],
    [formatOdds(0.4), '2.50'],
    [formatOdds(0.09), '11'],
    [formatOdds(0.1), '10'],
    [formatOdds(0), '—'],
    [formatOdds(-0.5), '—'],
    [formatOdds(undefined), '—'],
    [formatCents(0.535), '53.5¢'],
    [formatCents('0.5'), '50.0¢'],
    [formatCents(null), '—'],
    [formatShares(1234.567, en), '1,234.57'],
    [formatShares(10, en), '10'],
    [formatShares({}), '—'],
  ])('%s is %s', (got, want) => expect(got).toBe(want));

  it.each([
    ['90 s ago', NOW_S - 90, '1m ago'],
    ['10 s ahead', NOW_S + 10, 'Just now'],
    ['59 s ago', NOW_S - 59, 'Just now'],
    ['in milliseconds', NOW - 5 * 3600_000 - 1, '5h ago'],
    ['as text', String(NOW_S - 3 * 86_400), '3d ago'],
    // The integer part has ten digits: seconds, though the text is longer.
    ['seconds with a fraction', NOW_S - 7200 + 0.5, '1h ago'],
    ['eight days ago', NOW_S - 8 * 86_400, 'May 12, 2026'],
    ['zero', 0, '—'],
    ['empty', '', '—'],
    ['not a time', 'soon', '—'],
    ['missing', undefined, '—'],
    ['beyond any date', 1e20, '—'],
  ])('formatAgo of a time %s', (_, time, want) => expect(formatAgo(time, { now: NOW, ...en })).toBe(want));

  it.each([
    [2, 'positive'],
    [-0.01, 'negative'],
    [0, 'neutral'],
    [null, 'neutral'],
  ])('the sign colour of %s is %s', (value, tone) => expect(signTone(value)).toBe(tone));
});

describe('classifiers', () => {
  it.each([
    [{ type: 'maker_rebate' }, true],
    [{ type: 'REWARDS' }, true],
    [{ type: 'YIELD', category: 'Liquidity Rewards' }, true],
    [{ type: 'OTHER', subType: 'fee', bonusType: 'REBATE' }, true],
    [{ type: 'TRADE', side: 'BUY' }, false],
    [{}, false],
  ])('isRewardActivity(%j) is %s', (row, want) => expect(isRewardActivity(row)).toBe(want));

  it.each([
    [{ type: 'REWARD' }, true, 'Rewards Pool'],
    [{ type: 'CONVERSION' }, true, 'Conversion'],
    [{ type: 'WITHDRAWAL_REQUEST' }, true, 'Withdrawal request'],
    [{}, true, 'Account movement'],
    [{ type: 'REDEEM', conditionId: '0xc' }, false, 'Redeem'],
    [{ type: 'TRADE' }, false, 'Trade'],
  ])('%j: movement %s, labelled %s', (row, movement, label) => {
    expect(isAccountMovement(row)).toBe(movement);
    expect(movementLabel(row)).toBe(label);
  });

  it.each([
    [{ side: 'buy', usdcSize: 5 }, -5],
    [{ side: 'BACK', usdcSize: '-5' }, -5],
    [{ side: 'SELL', usdcSize: -3 }, 3],
    [{ usdcSize: 2 }, 2],
    [{ side: 'BUY' }, undefined],
  ])('the signed value of %j is %s', (row, want) => expect(signedValue(row)).toBe(want));
});

describe('row pieces', () => {
  const tone = (el: HTMLElement) => el.getAttribute('data-tone');

  it.each([
    ['Yes', undefined, 'positive'],
    ['Yessir', undefined, 'positive'],
    ['Lakers', 0, 'positive'],
    ['No', undefined, 'negative'],
    ['Celtics', 1, 'negative'],
    ['Draw', 2, 'neutral'],
  ])('an outcome %s (index %s) is %s', (outcome, outcomeIndex, want) => {
    render(<OutcomeChip outcome={outcome} outcomeIndex={outcomeIndex} />);
    expect(tone(screen.getByTestId('outcome-chip'))).toBe(want);
  });

  it.each([
    [undefined, 'LIVE', 'blue'],
    ['Matched', 'MATCHED', 'positive'],
    ['canceled', 'CANCELED', 'negative'],
    ['delayed', 'DELAYED', 'amber'],
  ])('a status %s shows %s in %s', (status, label, want) => {
    render(<StatusChip status={status} />);
    expect(screen.getByTestId('status-chip').textContent).toBe(label);
    expect(tone(screen.getByTestId('status-chip'))).toBe(want);
  });

  it.each([
    ['trade', 'blue'],
    ['REWARD', 'amber'],
    ['CONVERSION', 'purple'],
    ['MERGE', 'cyan'],
    ['REDEEM', 'positive'],
    ['SPLIT', 'pink'],
    ['YIELD', 'neutral'],
  ])('a type %s is %s', (type, want) => {
    render(<TypeChip type={type} />);
    expect(tone(screen.getByTestId('type-chip'))).toBe(want);
  });

  it.each([
    [{ side: 'LAY' }, 'Sell'],
    [{ side: 'back' }, 'Buy'],
    [{ type: 'REWARD', movement: true }, 'Rebate'],
    [{ type: 'redeem' }, 'REDEEM'],
  ])('the kind cell of %j reads %s', (props, text) => {
    render(<ActivityKindCell {...props} />);
    expect(screen.getByTestId('activity-kind').textContent).toBe(text);
  });

  it.each([
    [0.4, 10, '2.50 @ 10sh'],
    [0.4, undefined, '2.50'],
    [undefined, 3.5, '3.5sh'],
  ])('price %s and size %s read %s', (price, size, text) => {
    render(<PriceSizeCell price={price} size={size} />);
    expect(screen.getByTestId('price-size').textContent).toBe(text);
  });
  it('draws no price cell without price and size', () => {
    const { container } = render(<PriceSizeCell />);
    expect(container.innerHTML).toBe('');
  });
});

describe('ActivityCard', () => {
  it('draws a movement in the accent frame, positive and signed, with no backdrop', () => {
    render(<ActivityCard row={{ type: 'MAKER_REBATE', usdcSize: 1.5, timestamp: NOW_S - 120 }} now={NOW} />);
    const card = screen.getByTestId('activity-card');
    expect(card.dataset.kind).toBe('movement');
    expect(within(card).getByTestId('activity-kind').textContent).toBe('Rebate');
    expect(card.textContent).toContain('Rewards Pool');
    expect(within(card).getByTestId('activity-value').textContent).toBe('+$1.50');
    expect(within(card).getByTestId('activity-time').textContent).toBe('2m ago');
    expect(within(card).queryByTestId('backdrop')).toBeNull();
  });

  it('draws a market row over its picture, paid money negative', () => {
    render(
      <ActivityCard
        row={{
          type: 'TRADE',
          side: 'BUY',
          usdcSize: 4,
          price: 0.4,
          size: 10,
          outcome: 'Yes',
          title: 'Will it rain?',
          icon: 'https://images.example/rain.png',
          conditionId: '0xc',
          timestamp: NOW_S - 7200,
        }}
        now={NOW}
      />,
    );
    const card = screen.getByTestId('activity-card');
    expect(card.dataset.kind).toBe('market');
    expect(within(card).getByTestId('backdrop').dataset.image).toBe('https://images.example/rain.png');
    expect(card.textContent).toContain('Will it rain?');
    expect(within(card).getByTestId('price-size').textContent).toBe('2.50 @ 10sh');
    const value = within(card).getByTestId('activity-value');
    expect(value.textContent).toBe('-$4.00');
    expect(value.className).toContain('negative');
    expect(within(card).getByTestId('activity-time').textContent).toBe('2h ago');
  });

  it('leaves the price out of a merge', () => {
    render(<ActivityCard row={{ type: 'MERGE', usdcSize: 3, price: 0.5, size: 6, slug: 'rain' }} now={NOW} />);
    expect(screen.queryByTestId('price-size')).toBeNull();
    expect(screen.getByTestId('activity-card').textContent).toContain('rain');
    expect(screen.getByTestId('activity-value').textContent).toBe('+$3.00');
  });
});
