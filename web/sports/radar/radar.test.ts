import { describe, expect, it, vi } from 'vitest';

import { frameHeightOf, frameUrl, readStatsQuery, statsLayoutFor, statsWindowUrl, widgetSportIdFor } from './layouts';
import { placeStatsWindow, type PlacementDeps } from './placement';

describe('stats window address', () => {
  it.each([
    ['', { matchId: null, uniqueTournamentId: '1032', sportId: '1', sportRefId: '1', language: 'en' }],
    ['?matchId=5&sportId=5', { matchId: '5', sportId: '5', sportRefId: '5' }],
    ['?matchId=5&sportRefId=2&language=PT-br', { sportId: '1', sportRefId: '2', language: 'pt' }],
    ['?matchId=&language=', { matchId: null, language: 'en' }],
  ])('%s', (search, query) => {
    expect(readStatsQuery(search)).toMatchObject(query);
  });

  it('encodes every value of the opener address and round-trips it', () => {
    const url = statsWindowUrl({ matchId: '1&x=<2>', sportId: '5', sportRefId: '2', language: 'de-AT' });
    expect(url).toBe('radar.html?matchId=1%26x%3D%3C2%3E&uniqueTournamentId=1032&sportId=5&sportRefId=2&language=de');
    expect(readStatsQuery(url.slice('radar.html'.length)).matchId).toBe('1&x=<2>');
  });

  it.each([
    [1, '1'],
    [2, '5'],
    ['7522', '2'],
    [99, '1'],
  ])('widget sport id of event type %s is %s', (type, id) => {
    expect(widgetSportIdFor(type)).toBe(id);
  });

  it('a basketball layout key shows the football layout', () => {
    expect(statsLayoutFor('7522').name).toBe('Football');
    expect(statsLayoutFor('2').tabs.map((t) => t.id)).toEqual(['stats', 'match']);
  });

  it('a frame address carries the widget as JSON and only the non-empty ids', () => {
    const url = new URL(
      frameUrl({ name: 'match.momentum', options: { a: 1 } }, { matchId: '7', seasonId: '' }),
      'https://x/',
    );
    expect(JSON.parse(url.searchParams.get('widget')!)).toEqual({ name: 'match.momentum', options: { a: 1 } });
    expect([...url.searchParams.keys()]).toEqual(['widget', 'matchId', 'language']);
  });

  it.each([
    [{ source: 'sr-widget-frame', height: 10_000 }, 4000],
    [{ source: 'sr-widget-frame', height: 50 }, 120],
    [{ source: 'sr-widget-frame', height: 300.2 }, 301],
    [{ source: 'sr-widget-frame', height: Number.NaN }, null],
    [{ source: 'sr-widget-frame', height: '300' }, null],
    [{ source: 'other', height: 300 }, null],
    ['sr-widget-frame', null],
  ])('height message %j gives %s', (data, height) => {
    expect(frameHeightOf(data)).toBe(height);
  });
});

interface Win {
  x: number;
  width: number;
  minimized?: boolean;
}

function placement(
  others: Record<string, Win>,
  monitor: { x: number; width: number; height: number; scale?: number } | null,
) {
  const scale = monitor?.scale ?? 1;
  const log = vi.fn();
  const setSize = vi.fn(async () => {});
  const setPosition = vi.fn(async () => {});
  const windowOf = (label: string) => {
    const w = others[label]!;
    return {
      label,
      isMinimized: async () => !!w.minimized,
      outerPosition: async () => ({ x: w.x * scale, y: 0 }),
      outerSize: async () => ({ width: w.width * scale, height: 800 }),
    };
  };
  const deps: PlacementDeps = {
    self: {
      label: 'radar-1',
      isMinimized: async () => false,
      outerPosition: async () => ({ x: 0, y: 0 }),
      outerSize: async () => ({ width: 326 * scale, height: 600 }),
      innerSize: async () => ({ width: 326 * scale, height: 600 }),
      currentMonitor: async () =>
        monitor && {
          position: { x: monitor.x * scale, y: 0 },
          size: { width: monitor.width * scale, height: monitor.height * scale },
          scaleFactor: scale,
        },
      setSize,
      setPosition,
    },
    windowLabels: async () => ['main', 'radar-1', ...Object.keys(others)],
    windowOf,
    log,
  };
  return { deps, log, setSize, setPosition };
}

describe('stats window placement', () => {
  const monitor = { x: 0, width: 1920, height: 1080 };
  it.each([
    ['no other window: the corner', {}, monitor, { x: 0, y: 0 }],
    ['a minimised window is passed over', { a: { x: 0, width: 400, minimized: true } }, monitor, { x: 0, y: 0 }],
    [
      'room on the right: beside the last',
      { a: { x: 500, width: 400 }, b: { x: 0, width: 300 } },
      monitor,
      { x: 900, y: 0 },
    ],
    [
      'two windows filling the monitor: x + 60',
      { a: { x: 0, width: 960 }, b: { x: 960, width: 960 } },
      monitor,
      { x: 60, y: 0 },
    ],
    [
      'on a second, scaled monitor',
      { a: { x: 1920, width: 300 } },
      { x: 1920, width: 1280, height: 720, scale: 2 },
      { x: 2220, y: 0 },
    ],
  ])('%s', async (_, others, screen, position) => {
    const p = placement(others, screen);
    await placeStatsWindow(p.deps, JSON.stringify({ global: { sortInWindowOnOpen: true } }));
    expect(p.setSize).toHaveBeenCalledWith({ width: 326, height: screen.height - 48 });
    expect(p.setPosition).toHaveBeenCalledWith(position);
  });

  it('with sorting off only the height changes; unreadable settings sort', async () => {
    const off = placement({ a: { x: 0, width: 300 } }, monitor);
    await placeStatsWindow(off.deps, JSON.stringify({ global: { sortInWindowOnOpen: false } }));
    expect(off.setSize).toHaveBeenCalledWith({ width: 326, height: 1032 });
    expect(off.setPosition).not.toHaveBeenCalled();
    const broken = placement({}, monitor);
    await placeStatsWindow(broken.deps, '{not json');
    expect(broken.setPosition).toHaveBeenCalledWith({ x: 0, y: 0 });
  });

  it('logs a missing monitor and a failing window', async () => {
    const none = placement({}, null);
    await placeStatsWindow(none.deps, null);
    expect(none.log).toHaveBeenCalledWith('Monitor information could not be retrieved.');
    const failing = placement({}, monitor);
    failing.setSize.mockRejectedValueOnce(new Error('refused'));
    await placeStatsWindow(failing.deps, null);
    expect(failing.log).toHaveBeenCalledWith('Error in sortInWindow function:', expect.any(Error));
  });
});
