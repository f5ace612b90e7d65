import { describe, expect, it, vi } from 'vitest';

import { createOpener } from '../shell/windows/open-app-window';
import { ladderWindowWidth, dynamicLadderWindowWidth } from '../shell/windows/widths';
import type { Monitor } from '../shell/native';
import { createSlotClient } from '../shell/window-slots/slot-client';
import {
  createMarketWindowOpeners,
  marketViewLabel,
  marketWindowTitle,
  openStatsWindow,
  readStoredSettings,
  type OpenerDeps,
} from './openers';

const runners = (n: number) => Array.from({ length: n }, (_, i) => ({ selectionId: `r${i}`, runnerName: `R${i}` }));
const market = (extra: Record<string, unknown> = {}) => ({
  marketId: '1.234',
  marketName: 'Match Odds',
  event: { name: 'Rovers v Athletic' },
  runners: runners(7),
  ...extra,
});

const monitor: Monitor = {
  name: 'one',
  position: { x: 0, y: 0 },
  size: { width: 1920, height: 1080 },
  workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } },
  scaleFactor: 1,
};

function memoryStorage(values: Record<string, string> = {}) {
  return { getItem: (key: string) => values[key] ?? null };
}

function openers({
  stored,
  widths = {},
  claim = null as unknown,
  existing = [] as string[],
}: {
  stored?: unknown;
  widths?: Record<string, number>;
  claim?: unknown;
  existing?: string[];
} = {}) {
  const opened: Array<[string, Record<string, unknown>]> = [];
  const calls: Array<[string, unknown]> = [];
  const writes: unknown[] = [];
  const slots = createSlotClient({
    invoke: vi.fn((cmd: string, args?: Record<string, unknown>) => {
      calls.push([cmd, args]);
      if (cmd === 'window_slot_claim') return claim instanceof Error ? Promise.reject(claim) : Promise.resolve(claim);
      return Promise.resolve(null);
    }),
    browserBuild: false,
    readLegacyPlaces: () => ({}),
    showIfHidden: () => Promise.resolve(false),
  });
  const deps: OpenerDeps = {
    storage: memoryStorage(stored === undefined ? {} : { settings: JSON.stringify(stored) }),
    claimWindowSlot: slots.claimWindowSlot,
    openAppWindow: (label, options) => {
      opened.push([label, options as Record<string, unknown>]);
      return Promise.resolve({ label } as never);
    },
    windowLabels: () => Promise.resolve(existing),
    focus: (label) => {
      calls.push(['focus', label]);
      return Promise.resolve();
    },
    monitors: () => Promise.resolve([monitor]),
    storedRunnerWidth: (sport) => (sport ? (widths[sport] ?? widths.all ?? null) : (widths.all ?? null)),
    handoff: {
      sweepPendingMarkets: () => {
        writes.push('sweep');
        return 0;
      },
      writePendingMarket: (m, fields) => void writes.push({ id: m.marketId, ...fields }),
    },
  };
  return { ...createMarketWindowOpeners(deps), opened, calls, writes, deps };
}

const fixed = (limit: unknown, extra: Record<string, unknown> = {}) => ({
  marketGlobal: { maxLaddersOpen: limit, dynamicLadderWidth: false, ladderRowWidth: 3, ...extra },
  ladderColumns: { active: ['history', 'pnl', 'lay', 'center', 'back'] },
  global: {},
});

describe('openMarketViewWindow', () => {
  it.each([
    ['limit 3 of 7 runners', undefined, fixed(3), 3],
    ['limit 9 of 7 runners', undefined, fixed(9), 7],
    ['stored limit wins', fixed(2), fixed(9), 2],
    ['stored 0 falls back to the passed one', fixed(0), fixed(4), 4],
    ['stored text falls back to the passed one', fixed('x'), fixed(5), 5],
    ['neither gives 3', fixed(0), fixed(0), 3],
  ])('%s', async (_name, stored, settings, ladders) => {
    const o = openers({ stored });
    await o.openMarketViewWindow({ settings, market: market() });
    expect(o.opened[0]?.[1].width).toBe(ladderWindowWidth(3, ladders, 5));
  });

  it('opens "<escaped id>:::marketView" with the title, no url or height, and writes the handoff after a sweep', async () => {
    const o = openers();
    await o.openMarketViewWindow({ settings: fixed(3), market: market(), openedAt: 5, readsBehind: true });
    const [label, options] = o.opened[0] ?? ['', {}];
    expect(label).toBe('1__dot__234:::marketView');
    expect(options).toMatchObject({ title: 'Rovers v Athletic - Match Odds', position: null, slotClaimed: false });
    expect(options).not.toHaveProperty('url');
    expect(options).not.toHaveProperty('height');
    expect(o.writes).toEqual(['sweep', { id: '1.234', openedAt: 5, readsBehind: true }]);
  });

  it.each([
    ['football with the chart on takes the soccer width', true, { soccer: 200, all: 180 }, 200],
    ['football without the chart takes the general width', false, { soccer: 200, all: 180 }, 180],
    ['a width under C x 28 + 10 is ignored', true, { soccer: 100 }, null],
  ])('dynamic width: %s', async (_name, chart, widths, kept) => {
    const o = openers({ widths });
    const settings = { ...fixed(3, { dynamicLadderWidth: true }), football: { chartEnabled: chart } };
    await o.openMarketViewWindow({ settings, market: market({ event: { name: 'E', sports: { league: 'epl' } } }) });
    expect(o.opened[0]?.[1].width).toBe(kept === null ? ladderWindowWidth(3, 3, 5) : dynamicLadderWindowWidth(kept, 3));
  });

  it.each([
    ['the preset sizes a new window by its ladders', 'autoSort', ladderWindowWidth(3, 2, 5), false],
    ['the stored width stands beside a preset', 'autoSort', dynamicLadderWindowWidth(200, 2), true],
    ['under a remembered place a preset refuses the stored width', 'rememberLast', ladderWindowWidth(3, 2, 5), true],
  ])('%s', async (_name, windowPlacement, width, dynamic) => {
    const o = openers({ widths: { all: 200 } });
    const threeWay = market({
      marketType: 'MATCH_ODDS',
      event: { name: 'E', sports: { league: 'epl' } },
      runners: ['h', 'd', 'a'].map((id, i) => ({ selectionId: id, runnerName: id, sortPriority: i + 1 })),
    });
    const settings = {
      ...fixed(3, { dynamicLadderWidth: dynamic }),
      global: { windowPlacement },
      marketPresets: { enabled: true, bySport: { football: { 'MATCH_ODDS:n3': { order: [3, 1], hidden: [2] } } } },
    };
    await o.openMarketViewWindow({ settings, market: threeWay });
    expect(o.opened[0]?.[1].width).toBe(width);
  });

  const place = { x: 100, y: 50, width: 600, height: 700, scale: 1, at: 1 };
  it.each([
    [
      'inactive',
      { windowPlacement: 'inactive' },
      null,
      { sortInWindowOnOpen: false, position: null, slotClaimed: false },
    ],
    [
      'autoSort',
      { windowPlacement: 'autoSort' },
      null,
      { sortInWindowOnOpen: true, position: null, slotClaimed: false },
    ],
    [
      'rememberLast with a place',
      { windowPlacement: 'rememberLast' },
      { slot: 2, places: [place], layouts: [] },
      { sortInWindowOnOpen: false, slotClaimed: true },
    ],
    [
      'rememberLast with a slot and no place',
      { windowPlacement: 'rememberLast' },
      { slot: 2, places: [], layouts: [] },
      { sortInWindowOnOpen: true, position: null, slotClaimed: true },
    ],
    [
      'rememberLast when the slot store refuses',
      { windowPlacement: 'rememberLast' },
      new Error('window_slot_claim: not available in this build'),
      { sortInWindowOnOpen: true, position: null, slotClaimed: false },
    ],
    ['an old flag off means inactive', { sortInWindowOnOpen: false }, null, { sortInWindowOnOpen: false }],
  ])('placement %s', async (_name, global, claim, expected) => {
    const o = openers({ claim });
    await o.openMarketViewWindow({ settings: { ...fixed(3), global }, market: market() });
    expect(o.opened[0]?.[1]).toMatchObject(expected);
    const claimed = o.calls.some(([cmd]) => cmd === 'window_slot_claim');
    expect(claimed).toBe((global as { windowPlacement?: string }).windowPlacement === 'rememberLast');
    if (_name === 'rememberLast with a place') {
      expect(o.opened[0]?.[1].position).toMatchObject({ x: 100, y: 50, width: 600, height: 700 });
    }
  });

  it('a market without an id opens nothing', async () => {
    const o = openers();
    await expect(o.openMarketViewWindow({ settings: fixed(3), market: { name: 'nameless' } })).resolves.toBeNull();
    expect(o.opened).toEqual([]);
    expect(o.writes).toEqual([]);
  });

  it('pins the window only when alwaysPinLadders is true', async () => {
    for (const [pin, expected] of [
      [true, true],
      ['yes', false],
    ] as const) {
      const o = openers();
      await o.openMarketViewWindow({ settings: { ...fixed(3), global: { alwaysPinLadders: pin } }, market: market() });
      expect(o.opened[0]?.[1].alwaysOnTop).toBe(expected);
    }
  });

  it('a duplicate open focuses the one window and gives back the slot it claimed', async () => {
    const label = '1__dot__234:::marketView';
    const shellCalls: string[] = [];
    const shell = createOpener({
      invoke: (cmd) => {
        shellCalls.push(cmd);
        return Promise.resolve(null);
      },
      listen: () => Promise.resolve(() => undefined),
      windowLabels: () => Promise.resolve([label]),
      controls: () => ({
        setFocus: () => {
          shellCalls.push('focus');
          return Promise.resolve();
        },
        currentMonitor: () => Promise.resolve(null),
        setPosition: () => Promise.resolve(),
        setAlwaysOnTop: () => Promise.resolve(),
      }),
      browserBuild: false,
      openInBrowser: () => false,
    });
    const o = openers({ claim: { slot: 3, places: [], layouts: [] } });
    const opener = createMarketWindowOpeners({ ...o.deps, openAppWindow: shell.openAppWindow });
    await opener.openMarketViewWindow({
      settings: { ...fixed(3), global: { windowPlacement: 'rememberLast' } },
      market: market(),
    });
    await vi.waitFor(() => expect(shellCalls).toContain('focus'));
    expect(shellCalls).toContain('window_slot_unopened');
    expect(shellCalls).not.toContain('plugin:window|create');
  });
});

describe('focusMarketViewWindow', () => {
  it('focuses the window the opener labels, and only that one', async () => {
    const o = openers({ existing: ['1__dot__234:::marketView'] });
    await expect(o.focusMarketViewWindow({ id: '1.234' })).resolves.toBe(true);
    await expect(o.focusMarketViewWindow({ marketId: '1.2345' })).resolves.toBe(false);
    await expect(o.focusMarketViewWindow({})).resolves.toBe(false);
    expect(o.calls.filter(([c]) => c === 'focus')).toEqual([['focus', '1__dot__234:::marketView']]);
    expect(marketViewLabel({ id: '1.234' })).toBe('1__dot__234:::marketView');
  });
});

describe('labels, titles and stored settings', () => {
  it.each([
    [{ marketId: 'm', marketName: 'Winner', event: { name: 'Cup' } }, 'Cup - Winner'],
    [{ marketId: 'm', name: 'Winner' }, 'Winner'],
    [{ marketId: 'm', event: { name: 'Cup' } }, 'Cup'],
    [
      { marketId: 'm', marketName: 'Bitcoin Up or Down - 15min', event: { name: 'Bitcoin Up or Down' } },
      'Bitcoin Up or Down - 15min',
    ],
    [{ marketId: 'm', marketName: 'Cup', event: { name: 'Cup' } }, 'Cup'],
    [{ marketId: 'm', marketName: 'Cup Winner', event: { name: 'Cup' } }, 'Cup - Cup Winner'],
    [{ id: 'm7' }, 'm7'],
    [{}, 'Market'],
  ])('title of %j is %s', (m, title) => {
    expect(marketWindowTitle(m)).toBe(title);
  });

  it.each([
    [null, null],
    ['not json', null],
    ['[1,2]', null],
    ['"text"', null],
    ['{"global":{}}', { global: {} }],
  ])('stored settings %s read as %j', (raw, expected) => {
    expect(readStoredSettings(memoryStorage(raw === null ? {} : { settings: raw }))).toEqual(expected);
  });

  it('an unreadable storage reads as none', () => {
    const storage = {
      getItem: () => {
        throw new Error('denied');
      },
    };
    expect(readStoredSettings(storage)).toBeNull();
  });
});

describe('openStatsWindow', () => {
  it('opens the sanitised label with the encoded query, 326 wide, titled after the event and market', async () => {
    const open = vi.fn(async () => false);
    const mapping = { matchId: '51.23/4 x', uniqueTournamentId: '17', sportId: '5', sportRefId: '2' };
    await openStatsWindow(market(), mapping, 'pt-BR', open);
    expect(open).toHaveBeenCalledWith('radar-51234x', {
      url: 'radar.html?matchId=51.23%2F4%20x&uniqueTournamentId=17&sportId=5&sportRefId=2&language=pt',
      title: 'Rovers v Athletic - Match Odds - Stats',
      width: 326,
    });
    await openStatsWindow({}, mapping, '', open);
    expect(open).toHaveBeenLastCalledWith('radar-51234x', expect.objectContaining({ title: 'Match - Stats' }));
  });
});
