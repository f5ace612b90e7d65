// The stats window: one match's sports widgets, each in its own frame, the
// layout's always-shown ones first, then a tab strip and the tab's widgets.

import { useEffect, useRef, useState, type TouchEvent } from 'react';

import { readStatsQuery, widgetEntryOf, statsLayoutFor } from '../layouts';
import { placeStatsWindow, type PlacementDeps } from '../placement';
import { RadarTitleBar, RADAR_TITLE_BAR_HEIGHT, type RadarTitleBarProps } from './RadarTitleBar';
import { WidgetFrame } from './WidgetFrame';

const SWIPE_PX = 50;

export interface RadarPageProps extends Omit<RadarTitleBarProps, 'title'> {
  search: string;
  placement: PlacementDeps;
  storedSettings: () => string | null;
}

export function RadarPage({ search, placement, storedSettings, ...bar }: RadarPageProps) {
  const query = readStatsQuery(search);
  const layout = statsLayoutFor(query.sportRefId);
  const [tab, setTab] = useState(0);
  const touchX = useRef<number | null>(null);
  const placed = useRef(false);

  // A page without a match is no stats window: it keeps the size it was opened at.
  const hasMatch = query.matchId !== null;
  useEffect(() => {
    if (placed.current || !hasMatch) return;
    placed.current = true;
    let stored: string | null = null;
    try {
      stored = storedSettings();
    } catch {
      /* unreadable settings sort the window in */
    }
    void placeStatsWindow(placement, stored);
  }, [placement, storedSettings, hasMatch]);

  useEffect(() => {
    if (query.matchId !== null) document.title = `Match ${query.matchId} Details`;
  }, [query.matchId]);

  if (query.matchId === null) {
    return (
      <div style={{ paddingTop: RADAR_TITLE_BAR_HEIGHT }}>
        <RadarTitleBar title="Radar - No Match" {...bar} />
        <div style={{ padding: 16, textAlign: 'center' }}>
          <h2>No Match ID Provided</h2>
          <p>Please provide a matchId parameter in the URL.</p>
        </div>
      </div>
    );
  }

  const frameProps = {
    matchId: query.matchId,
    uniqueTournamentId: query.uniqueTournamentId,
    sportId: query.sportId,
    language: query.language,
  };
  const selected = layout.tabs[Math.min(tab, layout.tabs.length - 1)]!;
  const onTouchStart = (e: TouchEvent) => {
    touchX.current = e.touches[0]?.clientX ?? null;
  };
  const onTouchEnd = (e: TouchEvent) => {
    const start = touchX.current;
    touchX.current = null;
    const end = e.changedTouches[0]?.clientX;
    if (start === null || end === undefined || Math.abs(end - start) <= SWIPE_PX) return;
    setTab((t) => (end < start ? Math.min(t + 1, layout.tabs.length - 1) : Math.max(t - 1, 0)));
  };

  return (
    <div
      style={{ paddingTop: RADAR_TITLE_BAR_HEIGHT, background: '#080808', minHeight: '100vh' }}
      onTouchStart={onTouchStart}
      onTouchEnd={onTouchEnd}
    >
      <RadarTitleBar {...bar} />
      <div data-testid="radar-always">
        {layout.alwaysShown.map((config, i) => (
          <WidgetFrame
            key={`${widgetEntryOf(config).name}-${query.matchId}-${i}`}
            widgetConfig={config}
            {...frameProps}
          />
        ))}
      </div>
      <div role="tablist" style={{ display: 'flex', borderBottom: '1px solid #292524' }}>
        {layout.tabs.map((t, i) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={t === selected}
            onClick={() => setTab(i)}
            style={{
              flex: 1,
              padding: '8px 0',
              border: 'none',
              cursor: 'pointer',
              fontSize: 11,
              fontWeight: 600,
              background: t === selected ? '#167a45' : '#121212',
              color: '#fff',
            }}
          >
            {t.id.toUpperCase()}
          </button>
        ))}
      </div>
      <div data-testid="radar-tab">
        {selected.widgets.map((config, i) => (
          <WidgetFrame
            key={`${widgetEntryOf(config).name}-${query.matchId}-${i}`}
            widgetConfig={config}
            {...frameProps}
          />
        ))}
      </div>
    </div>
  );
}
