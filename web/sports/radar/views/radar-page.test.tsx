// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { PlacementDeps } from '../placement';
import { RadarPage } from './RadarPage';
import type { RadarWindowControls } from './RadarTitleBar';
import { WidgetFrame } from './WidgetFrame';

afterEach(cleanup);

const controls = (): RadarWindowControls => ({
  label: 'radar-1',
  title: vi.fn(async () => 'Rovers vs. Athletic - Match Odds - Stats'),
  minimize: vi.fn(async () => {}),
  toggleMaximize: vi.fn(async () => {}),
  isMaximized: vi.fn(async () => false),
  setDecorations: vi.fn(async () => {}),
  startDragging: vi.fn(async () => {}),
  close: vi.fn(async () => {}),
  destroy: vi.fn(async () => {}),
});

function page(search: string, osType = 'Linux') {
  const placement = { self: { label: 'radar-1' } } as unknown as PlacementDeps;
  const c = controls();
  const closeWindow = vi.fn(async () => {});
  render(
    <RadarPage
      search={search}
      placement={{ ...placement, log: vi.fn(), windowLabels: async () => [], windowOf: vi.fn() } as PlacementDeps}
      storedSettings={() => null}
      controls={c}
      osType={async () => osType}
      closeWindow={closeWindow}
    />,
  );
  return { c, closeWindow };
}

const frames = (testId: string) =>
  [...screen.getByTestId(testId).querySelectorAll('iframe')].map((f) => new URL(f.getAttribute('src')!, 'https://x/'));

describe('stats page', () => {
  it('without a match id says so', async () => {
    page('');
    await act(async () => {});
    expect(screen.getByText('Radar - No Match')).toBeTruthy();
    expect(screen.getByText('No Match ID Provided')).toBeTruthy();
    expect(screen.getByText('Please provide a matchId parameter in the URL.')).toBeTruthy();
    expect(document.querySelector('iframe')).toBeNull();
  });

  it('a basketball key shows the football layout with the basketball sport id, and tabs swap frames', async () => {
    const { c, closeWindow } = page('?matchId=51234567&uniqueTournamentId=17&sportId=2&sportRefId=7522&language=de-AT');
    await act(async () => {});
    expect(document.title).toBe('Match 51234567 Details');
    expect(screen.getByText('Rovers vs. Athletic - Match Odds - Stats')).toBeTruthy();
    expect(c.setDecorations).toHaveBeenCalledWith(false);
    const always = frames('radar-always');
    expect(always.map((u) => JSON.parse(u.searchParams.get('widget')!).name)).toEqual(['match.momentum']);
    expect(always[0]!.searchParams.get('sportId')).toBe('2');
    expect(always[0]!.searchParams.get('uniqueTournamentId')).toBe('17');
    expect(always[0]!.searchParams.get('language')).toBe('de');
    expect(screen.getAllByRole('tab').map((b) => b.textContent)).toEqual(['GENERAL', 'LIVE', 'H2H', 'PERFORMANCE']);
    expect(frames('radar-tab')).toHaveLength(3);
    fireEvent.click(screen.getByText('LIVE'));
    expect(frames('radar-tab').map((u) => JSON.parse(u.searchParams.get('widget')!).name)).toEqual([
      'match.verticalTimeline',
    ]);
    const area = screen.getByTestId('radar-tab').parentElement!;
    fireEvent.touchStart(area, { touches: [{ clientX: 200 }] });
    fireEvent.touchEnd(area, { changedTouches: [{ clientX: 100 }] });
    expect(screen.getByText('H2H').getAttribute('aria-selected')).toBe('true');
    fireEvent.touchStart(area, { touches: [{ clientX: 100 }] });
    fireEvent.touchEnd(area, { changedTouches: [{ clientX: 140 }] });
    expect(screen.getByText('H2H').getAttribute('aria-selected')).toBe('true');
    fireEvent.click(screen.getByLabelText('Close'));
    expect(closeWindow).toHaveBeenCalledWith(c);
  });

  it('on macOS keeps the native decorations and shows no buttons', async () => {
    const { c } = page('?matchId=1', 'Darwin');
    await act(async () => {});
    expect(c.setDecorations).not.toHaveBeenCalled();
    expect(screen.queryByLabelText('Close')).toBeNull();
  });
});

describe('WidgetFrame', () => {
  it('takes its height only from its own frame, clamped, and starts again at 120 on a new address', () => {
    const { rerender } = render(<WidgetFrame widgetConfig="match.lmt" matchId="1" />);
    const frame = document.querySelector('iframe')!;
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts');
    const send = (source: unknown, data: unknown) =>
      act(() => {
        window.dispatchEvent(new MessageEvent('message', { data, source: source as Window }));
      });
    const own = frame.contentWindow;
    send(window, { source: 'sr-widget-frame', height: 900 });
    expect(frame.style.height).toBe('120px');
    send(own, { source: 'sr-widget-frame', height: 10_000 });
    expect(frame.style.height).toBe('4000px');
    send(own, { source: 'sr-widget-frame', height: Number.NaN });
    expect(frame.style.height).toBe('4000px');
    send(own, { source: 'sr-widget-frame', height: 50 });
    expect(frame.style.height).toBe('120px');
    send(own, { source: 'sr-widget-frame', height: 640.5 });
    expect(frame.style.height).toBe('641px');
    rerender(<WidgetFrame widgetConfig="match.lmt" matchId="2" />);
    expect(document.querySelector('iframe')!.style.height).toBe('120px');
  });
});
