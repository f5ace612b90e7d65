// @vitest-environment jsdom
import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { event, spainFrance, yesNo } from '../lists/fixtures/events';
import { EventCard, tennisSetText, wholePercent } from './EventCard';

afterEach(cleanup);

const values = (root: HTMLElement) =>
  [...root.querySelectorAll('[data-testid=outcome-value]')].map((node) => node.textContent);

const topicFuture = () =>
  event('Who wins the election?', [yesNo('Alice', 0.62), yesNo('Bob', 0.3), yesNo('Carol', 0.995)], {
    volume: 20_000,
  });

describe('EventCard', () => {
  it('shows a topic future as percentages and the same event as decimal odds in sports', () => {
    const future = topicFuture();
    const topic = render(<EventCard event={future} />);
    expect(topic.container.querySelector('.zv-card-title')?.textContent).toBe('Who wins the election?');
    expect(values(topic.container)).toEqual(['100%', '62%', '30%']);
    expect((topic.container.querySelector('.zv-bar') as HTMLElement).style.width).toBe('100%');
    cleanup();
    const sports = render(<EventCard event={future} isSportsCategory />);
    expect(values(sports.container)).toEqual(['1.01', '1.61', '3.33']);
  });

  it('heads a match without a competition label with its title', () => {
    const { container } = render(<EventCard event={spainFrance()} isSportsCategory />);
    expect(container.querySelector('.zv-card-label')?.textContent).toBe('Spain vs France');
  });

  it.each([
    [1_000_000, true],
    [999_999, false],
  ])('volume %s gives the hot border: %s', (volume, hot) => {
    const again = render(<EventCard event={{ ...topicFuture(), volume }} />);
    expect(again.container.querySelector('.zv-card')?.classList.contains('zv-card-hot')).toBe(hot);
  });

  it.each([
    ['sports, a handler and match odds', true, true, spainFrance(), true],
    ['not the sports category', false, true, spainFrance(), false],
    ['no handler', true, false, spainFrance(), false],
    [
      'only a totals market',
      true,
      true,
      event('Spain vs France', [
        yesNo('O/U 2.5', 0.5, { sportsMarketType: 'totals', question: 'Spain vs France: O/U 2.5' }),
      ]),
      false,
    ],
    ['a closed match-odds market', true, true, spainFrance(undefined, { markets: [] }), false],
  ])('"MO" with %s: shown %s', (_name, sports, withHandler, shown, expected) => {
    const onOpen = vi.fn();
    const { queryByLabelText } = render(
      <EventCard event={shown} isSportsCategory={sports} onOpenMatchOdds={withHandler ? onOpen : undefined} />,
    );
    expect(queryByLabelText('Open Match Odds') !== null).toBe(expected);
  });

  it('"MO" opens the match odds without opening the card, by click and by Enter', () => {
    const onClick = vi.fn();
    const onOpen = vi.fn();
    const match = spainFrance();
    const { getByLabelText, getByTestId } = render(
      <EventCard event={match} isSportsCategory onClick={onClick} onOpenMatchOdds={onOpen} />,
    );
    fireEvent.click(getByLabelText('Open Match Odds'));
    fireEvent.keyDown(getByLabelText('Open Match Odds'), { key: 'Enter' });
    expect(onOpen).toHaveBeenCalledTimes(2);
    expect(onOpen).toHaveBeenCalledWith(match);
    expect(onClick).not.toHaveBeenCalled();
    fireEvent.click(getByTestId('event-card'));
    expect(onClick).toHaveBeenCalledWith(match);
  });

  it('toggles the watchlist from the star without opening the card', () => {
    const onClick = vi.fn();
    const onToggle = vi.fn();
    const { getByLabelText, rerender } = render(
      <EventCard event={topicFuture()} onClick={onClick} onToggleWatchlist={onToggle} />,
    );
    fireEvent.click(getByLabelText('Add to watchlist'));
    expect(onToggle).toHaveBeenCalledTimes(1);
    expect(onClick).not.toHaveBeenCalled();
    rerender(<EventCard event={topicFuture()} onToggleWatchlist={onToggle} watched />);
    expect(getByLabelText('Remove from watchlist')).toBeTruthy();
  });

  it.each([
    [1.2, 100],
    [0.004, 0],
    [-0.3, 0],
    [Number.NaN, 0],
    [0.625, 63],
  ])('a price of %s shows %s %%', (price, percent) => {
    expect(wholePercent(price)).toBe(percent);
  });

  it.each([
    ['S2', 'Set 2'],
    ['tb3', 'Set 3 tie-break'],
    ['Final', 'Final'],
    [null, 'Live'],
  ])('a tennis clock of %s shows %s', (clock, text) => {
    expect(tennisSetText(clock)).toBe(text);
  });
});
