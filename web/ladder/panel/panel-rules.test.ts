import { describe, expect, it } from 'vitest';

import {
  draggedOrdersHalfHeight,
  headerControls,
  headerLook,
  isDrawRunner,
  lastPriceColour,
  orderFontPx,
  ordersHalfHeight,
  singleLadderLabel,
  shortTennisName,
  singleLadderTitle,
  underLadderHeight,
} from './panel-rules';
import { menuPlace } from './menu-place';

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

describe('the header menu’s place', () => {
  const viewport = { width: 800, height: 600 };
  const trigger = (left: number, top: number, width = 40) => ({ left, top, bottom: top + 20, width });
  it.each([
    ['centred 4 px under a trigger in the middle', trigger(380, 100), 100, { left: 290, top: 124 }],
    ['8 px inside the right edge for a trigger at the right edge', trigger(760, 100), 100, { left: 572, top: 124 }],
    ['8 px inside the left edge', trigger(0, 100), 100, { left: 8, top: 124 }],
    ['4 px above a trigger near the bottom', trigger(380, 500), 200, { left: 290, top: 296 }],
    ['clamped inside when neither side has room', trigger(380, 300), 350, { left: 290, top: 242 }],
  ])('%s', (_name, box, height, expected) => {
    expect(menuPlace({ trigger: box, menuWidth: 220, menuHeight: height, viewport })).toMatchObject(expected);
  });

  it('is never wider than the viewport less 16 px, nor taller than 60 % of it', () => {
    expect(
      menuPlace({ trigger: trigger(10, 10), menuWidth: 220, menuHeight: 900, viewport: { width: 200, height: 500 } }),
    ).toEqual({ left: 8, top: 34, width: 184, maxHeight: 300 });
  });
});

describe('the runner menu', () => {
  it.each([
    [0.1, '#f87171'],
    [0.2, '#facc15'],
    [0.49, '#facc15'],
    [0.5, '#4ade80'],
    [0, null],
    [undefined, null],
  ])('colours a last price of %s as %s', (price, colour) => expect(lastPriceColour(price)).toBe(colour));

  it.each([
    ['Carlos Alcaraz', 'C. Alcaraz'],
    ['Felix Auger Aliassime', 'F. Auger Aliassime'],
    ['Nadal', 'Nadal'],
    ['C. Alcaraz', 'C. Alcaraz'],
    ['Smith / Jones', 'Smith / Jones'],
    ['Smith, John', 'Smith, John'],
    ['1st Set Winner', '1st Set Winner'],
    ['Ångel Díaz', 'Å. Díaz'],
  ])('shortens the tennis name %s to %s', (name, short) => expect(shortTennisName(name)).toBe(short));
});
