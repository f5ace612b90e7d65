// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';

import { createMemoryStorage } from '../test-support/synced-state-fake';
import { firstDisplayedRunners } from '../../market-windows/displayed-runners';
import { shapeBucketOf } from './market-shape';
import { LADDER_LAYOUT_KEY, recallLayout, rememberLayout } from './remembered-layouts';

const runner = (id: string, name: string, slot?: number) => ({
  selectionId: id,
  runnerName: name,
  ...(slot === undefined ? {} : { sortPriority: slot }),
});
const market = (tag: string) => ({
  marketType: 'MATCH_ODDS',
  event: { slug: 'epl-x-y', sports: { league: 'epl' } },
  runners: [runner(`${tag}h`, 'Home', 1), runner(`${tag}d`, 'Draw', 2), runner(`${tag}a`, 'Away', 3)],
});

/** Two windows of one origin, so of one web storage: the page and a frame of it. */
function twoWindows() {
  const frame = document.createElement('iframe');
  document.body.appendChild(frame);
  return { first: window, second: frame.contentWindow! };
}

beforeEach(() => {
  localStorage.clear();
  document.body.replaceChildren();
});

describe('remembered layouts', () => {
  it('a layout shown in one window opens the next market of that shape in another', () => {
    const { first, second } = twoWindows();
    expect(second).not.toBe(first);
    const one = market('1');
    rememberLayout(shapeBucketOf(one.runners, one), one.runners, ['1a', '1h'], first.localStorage);
    const other = market('2');
    expect(recallLayout(shapeBucketOf(other.runners, other), other.runners, second.localStorage)).toEqual(['2a', '2h']);
  });

  it('each bucket keeps its own record; other stored buckets survive a write', () => {
    const storage = createMemoryStorage();
    storage.setItem(LADDER_LAYOUT_KEY, JSON.stringify({ 'SPREAD:n2': { order: [2], hidden: [1] } }));
    const one = market('1');
    rememberLayout('MATCH_ODDS:n3', one.runners, ['1d'], storage);
    expect(JSON.parse(storage.getItem(LADDER_LAYOUT_KEY)!)).toEqual({
      'SPREAD:n2': { order: [2], hidden: [1] },
      'MATCH_ODDS:n3': { order: [2], hidden: [1, 3] },
    });
  });

  it.each([
    ['unreadable text', '{oops'],
    ['a list', '[1,2]'],
    ['a number', '7'],
  ])('%s reads as nothing remembered and is replaced by the next write', (_what, text) => {
    const storage = createMemoryStorage();
    storage.setItem(LADDER_LAYOUT_KEY, text);
    const one = market('1');
    expect(recallLayout('MATCH_ODDS:n3', one.runners, storage)).toBeNull();
    rememberLayout('MATCH_ODDS:n3', one.runners, ['1h'], storage);
    expect(recallLayout('MATCH_ODDS:n3', one.runners, storage)).toEqual(['1h']);
  });

  it('runners without a slot, a mirror market or an unknown bucket remember nothing; a failed write is ignored', () => {
    const storage = createMemoryStorage();
    const bare = [runner('h', 'Home'), runner('a', 'Away')];
    rememberLayout('MATCH_ODDS:n2', bare, ['a', 'h'], storage);
    const mirror = [runner('y', 'Yes', 1), runner('n', 'No', 2)];
    rememberLayout(shapeBucketOf(mirror, { marketType: 'MATCH_ODDS' }), mirror, ['n'], storage);
    rememberLayout(null, market('1').runners, ['1h'], storage);
    expect(storage.getItem(LADDER_LAYOUT_KEY)).toBeNull();
    const full = {
      getItem: () => null,
      setItem: () => {
        throw new Error('quota');
      },
    };
    expect(() => rememberLayout('MATCH_ODDS:n3', market('1').runners, ['1h'], full)).not.toThrow();
  });

  it('a market window falls back to the remembered layout when presets are off, and the records stay', () => {
    const one = market('1');
    rememberLayout('MATCH_ODDS:n3', one.runners, ['1d', '1a']);
    const settings = {
      marketPresets: { enabled: false, bySport: { football: { 'MATCH_ODDS:n3': { order: [3, 1], hidden: [2] } } } },
      marketGlobal: { maxLaddersOpen: 3 },
    };
    expect(firstDisplayedRunners(market('2'), settings)).toEqual(['2d', '2a']);
    settings.marketPresets.enabled = true;
    expect(firstDisplayedRunners(market('2'), settings)).toEqual(['2a', '2h']);
  });
});
