import { describe, expect, it } from 'vitest';

import {
  draggedOrdersHalfHeight,
  headerControls,
  headerLook,
  isDrawRunner,
  orderFontPx,
  ordersHalfHeight,
  singleLadderLabel,
  singleLadderTitle,
  underLadderHeight,
} from './panel-rules';

describe('the panel frame', () => {
  it.each([
    ['Draw', true],
    [' TIE ', true],
    ['empate', true],
    ['X', true],
    ['Draw No Bet', false],
    ['Xavi', false],
    [undefined, false],
  ])('%s is a draw runner: %s', (name, draw) => {
    expect(isDrawRunner(name)).toBe(draw);
  });

  it.each([
    ['WINNER', '#166534', '[WINNER] Home'],
    ['LOSER', '#991b1b', '[LOSER] Home'],
    ['REMOVED', '#991b1b', '[REMOVED] Home'],
    ['ACTIVE', '#101010', 'Home'],
    [undefined, '#101010', 'Home'],
  ])('a %s runner has a %s header reading "%s"', (status, background, title) => {
    expect(headerLook('Home', status)).toEqual({ background, title });
  });

  it.each([
    [{ min: undefined }, 14],
    [{ orderFontPx: 3 }, 9],
    [{ orderFontPx: 12.6 }, 13],
    [{ orderFontPx: 40 }, 20],
    [{ orderFontPx: 'big' }, 14],
  ])('order text for %j is %i px', (marketGlobal, px) => {
    expect(orderFontPx({ marketGlobal })).toBe(px);
  });
});

describe('header controls', () => {
  it.each([
    ['market view, several shown, some hidden', false, 3, 1, ['add', 'undock', 'remove']],
    ['one runner shown: no remove', false, 1, 2, ['add', 'undock']],
    ['all runners shown: no add', false, 2, 0, ['undock', 'remove']],
    ['single-ladder window: no undock, sort and pin', true, 1, 0, ['sort', 'pin']],
  ])('%s', (_, isSingleLadder, displayedCount, remainingCount, controls) => {
    expect(headerControls({ isSingleLadder, displayedCount, remainingCount })).toEqual(controls);
  });
});

describe('the orders half', () => {
  it.each([
    [{}, true, 125],
    [{}, false, 150],
    [{ betPanelHeightPx: 200 }, true, 200],
    [{ betPanelHeightPx: 10 }, false, 80],
    [{ betPanelHeightPx: 999 }, false, 420],
  ])('stored %j in main %s is %i px', (marketGlobal, main, px) => {
    expect(ordersHalfHeight({ marketGlobal }, main)).toBe(px);
  });

  it.each([
    [{}, 22 + 150],
    [{ betPanelExpanded: false }, 22],
    [{ showBetPanelOnLadder: false }, 22],
    [{ showBetPanelOnLadder: false, showChartOnLadder: false }, 0],
  ])('with %j the ladder leaves %i px under it', (marketGlobal, px) => {
    expect(underLadderHeight({ marketGlobal }, false)).toBe(px);
  });

  it('stops at 420 px when the caption is dragged 500 px up, and at 80 px down', () => {
    expect(draggedOrdersHalfHeight(150, 600, 100)).toBe(420);
    expect(draggedOrdersHalfHeight(150, 100, 600)).toBe(80);
    expect(draggedOrdersHalfHeight(150, 300, 280)).toBe(170);
  });
});

describe('undocking', () => {
  it('labels the window with every "." as "__dot__" and titles it event - market - runner', () => {
    expect(singleLadderLabel('1.234.5', '889')).toBe('1__dot__234__dot__5::::889');
    expect(singleLadderTitle('A v B', 'Match Odds', 'A')).toBe('A v B - Match Odds - A');
    expect(singleLadderTitle(undefined, ' Match Odds ', 'A')).toBe('Match Odds - A');
  });
});
