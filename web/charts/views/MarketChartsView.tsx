// The charts window: one runner's odds as candles with back and lay volume,
// a spread band, moving averages and MACD, or as the live tick chart. It
// holds no stream: the windows that hold the market feed it, and the
// runner's price history seeds it.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { useWindowTitle } from '../../market-windows/window-hooks';
import { fieldsOf } from '../../streams/catalogue/read';
import { perWindowEvent } from '../../streams/intake/ActiveMarketsProvider';
import { useUserSettings } from '../../settings/UserSettingsProvider';
import { emit, windowControls } from '../../shell/native';
import { useStoredState } from '../../shell/useStoredState';
import { useWindowEvent } from '../../shell/useWindowEvent';
import { buildCandles } from '../model/candles';
import {
  CHART_ROSTER_EVENT,
  CHART_SUBSCRIBE_EVENT,
  CHART_TICKS_EVENT,
  CHART_UNSUBSCRIBE_EVENT,
  readRoster,
  readTicks,
  type RosterRunner,
} from '../model/chart-events';
import { createChartBuffers } from '../model/charts-buffers';
import { chartsOption, MA_COLOURS, MA_PERIODS } from '../model/charts-options';
import { prependHistory, type ChartSample } from '../model/samples';
import { CHART_WINDOWS, chartWindow, DEFAULT_WINDOW_KEY } from '../model/windows';
import { CHARTS_SIZE_KEY } from '../openers';
import { LiveTickChart } from './LiveTickChart';
import { useECharts } from './useECharts';
import { useElementSize } from './useElementSize';
import { useRememberedSize } from './useRememberedSize';
import { usePriceHistory } from './usePriceHistory';

export const SUBSCRIBE_EVERY_MS = 2_000;
export const REDRAW_EVERY_MS = 300;
export { SIZE_SETTLE_MS } from './useRememberedSize';

export interface HashParams {
  market: string | null;
  runner: string | null;
  name: string | null;
  event: string | null;
}

/** `market`, `runner`, `name` and `event` from the query after "?" in the address's hash. */
export function readHashParams(hash: string): HashParams {
  const at = hash.indexOf('?');
  const query = new URLSearchParams(at >= 0 ? hash.slice(at + 1) : '');
  const read = (key: string) => {
    const value = query.get(key);
    return value === null || value === '' ? null : value;
  };
  return { market: read('market'), runner: read('runner'), name: read('name'), event: read('event') };
}

export const HELP_TEXTS = {
  ma: [
    'Moving averages (MA7 / MA25 / MA99)',
    'The average odds over the last 7, 25 and 99 candles. Smooths the noise so you can see the trend and where short- vs long-term momentum cross.',
  ],
  spread: [
    'Spread band',
    'The shaded area between the best back and best lay odds. A wide band = an illiquid / fast-moving market; a tight band = a liquid one.',
  ],
  macd: [
    'MACD (12 / 26 / 9)',
    'Momentum: the MACD line vs its signal line, with the histogram showing the gap. Crosses and histogram flips hint at shifts in odds momentum.',
  ],
} as const;

type ChartType = 'backlay' | 'tick';

interface Latest {
  odds: number | null;
  total: number | null;
  womBack: number | null;
}

const pageVisible = () => typeof document === 'undefined' || document.visibilityState !== 'hidden';

export function MarketChartsView() {
  const params = useMemo(() => readHashParams(typeof location === 'undefined' ? '' : location.hash), []);
  const [chartType, setChartType] = useStoredState<ChartType>('chartsType', 'backlay');
  const [windowKey, setWindowKey] = useStoredState<string>('chartsWindowKey', DEFAULT_WINDOW_KEY);
  const [maToggles, setMaToggles] = useStoredState<Record<string, boolean>>('chartsMaToggles', {});
  const [showSpread, setShowSpread] = useStoredState<boolean>('chartsShowSpread', true);
  const [macdOn, setMacdOn] = useStoredState<boolean>('chartsMacdOn', true);
  const { settings } = useUserSettings();
  const invert = fieldsOf(settings.marketGlobal)?.invertedColorsInLadder === true;

  const buffers = useRef(createChartBuffers()).current;
  const [selected, setSelected] = useState<string | null>(params.runner);
  const [roster, setRoster] = useState<RosterRunner[]>([]);
  const [redraw, setRedraw] = useState(0);
  const latest = useRef<Latest>({ odds: null, total: null, womBack: null });
  const selectedRef = useRef(selected);
  selectedRef.current = selected;

  useWindowTitle(params.event ? `${params.event} - Chart` : 'Chart');

  // Asked for at once and every 2 s; the feed carries every runner, so a change of runner asks nothing new.
  useEffect(() => {
    if (!params.market || !params.runner) return;
    const payload = { marketId: params.market, windowSelectionId: params.runner };
    const ask = () => void emit(CHART_SUBSCRIBE_EVENT, payload).catch(() => {});
    ask();
    const timer = setInterval(ask, SUBSCRIBE_EVERY_MS);
    return () => {
      clearInterval(timer);
      void emit(CHART_UNSUBSCRIBE_EVENT, payload).catch(() => {});
    };
  }, [params.market, params.runner]);

  useWindowEvent(perWindowEvent(CHART_TICKS_EVENT), (event) => {
    const batch = readTicks(event.payload);
    if (!batch) return;
    const touched = buffers.takeTicks(batch, Date.now());
    const mine = selectedRef.current;
    if (mine === null || !touched.includes(mine)) return;
    const tick = batch.ticks.filter((t) => t.selectionId === mine).at(-1);
    const sample = buffers.bufferOf(mine).at(-1);
    if (!tick || !sample) return;
    latest.current = { odds: sample.odds, total: sample.total ?? null, womBack: tick.womBack ?? null };
    setRedraw((n) => n + 1);
  });

  useWindowEvent(perWindowEvent(CHART_ROSTER_EVENT), (event) => {
    const list = readRoster(event.payload);
    if (!list || list.marketId !== params.market) return;
    setRoster(list.runners);
    buffers.takeRoster(list, [selectedRef.current, params.runner]);
  });

  // The selected runner's history goes in front of its buffer, once per token.
  const history = usePriceHistory(selected, selected !== null);
  const seeded = useRef(new Set<string>());
  if (selected && history && history.length > 0 && !seeded.current.has(selected)) {
    seeded.current.add(selected);
    prependHistory(buffers.bufferOf(selected), history);
  }

  useEffect(() => {
    const timer = setInterval(() => {
      if (pageVisible()) setRedraw((n) => n + 1);
    }, REDRAW_EVERY_MS);
    return () => clearInterval(timer);
  }, []);

  // The window's size, remembered 400 ms after the last resize for the next opening.
  useRememberedSize(CHARTS_SIZE_KEY, 200);

  const [bodyRef, bodySize] = useElementSize<HTMLDivElement>();
  const buffer: ChartSample[] = selected ? buffers.bufferOf(selected) : [];
  const option = useMemo(
    () =>
      chartType === 'tick' || !selected
        ? null
        : chartsOption({
            set: buildCandles(buffer, windowKey, Date.now()),
            toggles: { ma: maToggles, spread: showSpread, macd: macdOn },
            height: bodySize?.height,
            hasSamples: buffer.length > 0,
          }),
    // A redraw rebuilds from the buffer, which changes in place.
    [chartType, selected, buffer, windowKey, maToggles, showSpread, macdOn, bodySize?.height, redraw],
  );

  const bufferRef = useMemo(() => ({ current: buffer }), [buffer]);
  const selectRunner = useCallback((id: string) => {
    setSelected(id);
    latest.current = { odds: null, total: null, womBack: null };
  }, []);

  return (
    <div
      data-testid="market-charts"
      style={{ display: 'flex', flexDirection: 'column', height: '100%', background: '#0b0f17', color: '#fff' }}
    >
      <Toolbar
        chartType={chartType}
        setChartType={setChartType}
        windowKey={chartWindow(windowKey).key}
        setWindowKey={setWindowKey}
        maToggles={maToggles}
        setMaToggles={setMaToggles}
        showSpread={showSpread}
        setShowSpread={setShowSpread}
        macdOn={macdOn}
        setMacdOn={setMacdOn}
      />
      {roster.length > 1 && <RunnerStrip roster={roster} selected={selected} onSelect={selectRunner} />}
      <div ref={bodyRef} data-testid="charts-body" style={{ position: 'relative', flex: 1, minHeight: 0 }}>
        {!selected ? (
          <div style={{ padding: 12, fontSize: 12, opacity: 0.7 }}>No runner selected</div>
        ) : chartType === 'tick' ? (
          <LiveTickChart
            readOnly
            bufferRef={bufferRef}
            odds={latest.current.odds}
            total={latest.current.total}
            womBack={latest.current.womBack}
            windowKey={windowKey}
            invert={invert}
            redrawTick={redraw}
          />
        ) : (
          <CandleChart option={option} />
        )}
      </div>
    </div>
  );
}

function CandleChart({ option }: { option: Record<string, unknown> | null }) {
  const ref = useECharts(option, 'canvas');
  return <div ref={ref} data-testid="charts-candles" style={{ position: 'absolute', inset: 0 }} />;
}

const button = (active: boolean, outline?: string) => ({
  fontSize: 11,
  padding: '1px 6px',
  borderRadius: 3,
  border: `1px solid ${active && outline ? outline : 'rgba(255,255,255,0.2)'}`,
  background: active ? 'rgba(255,255,255,0.16)' : 'transparent',
  color: '#ffffff',
  cursor: 'pointer',
});

// The bar moves the window, except where the press lands on a control.
function startDrag(event: React.MouseEvent) {
  if (event.button !== 0 || (event.target as Element).closest('button, [role="dialog"]')) return;
  try {
    void windowControls()
      .startDragging()
      .catch(() => {});
  } catch {
    /* no shell: nothing to drag */
  }
}

interface ToolbarProps {
  chartType: ChartType;
  setChartType: (v: ChartType) => void;
  windowKey: string;
  setWindowKey: (v: string) => void;
  maToggles: Record<string, boolean>;
  setMaToggles: (f: (p: Record<string, boolean>) => Record<string, boolean>) => void;
  showSpread: boolean;
  setShowSpread: (v: boolean) => void;
  macdOn: boolean;
  setMacdOn: (v: boolean) => void;
}

function Toolbar(p: ToolbarProps) {
  return (
    <div
      data-testid="charts-toolbar"
      data-drag-region=""
      onMouseDown={startDrag}
      style={{ display: 'flex', flexWrap: 'wrap', gap: 4, alignItems: 'center', padding: '4px 6px' }}
    >
      <Group>
        {(
          [
            ['backlay', 'Back/Lay'],
            ['tick', 'Tick'],
          ] as const
        ).map(([key, text]) => (
          <button
            key={key}
            type="button"
            data-testid={`charts-type-${key}`}
            style={button(p.chartType === key)}
            onClick={() => p.setChartType(key)}
          >
            {text}
          </button>
        ))}
      </Group>
      <Group>
        {CHART_WINDOWS.map((w) => (
          <button
            key={w.key}
            type="button"
            data-testid={`charts-window-${w.key}`}
            style={button(p.windowKey === w.key)}
            onClick={() => p.setWindowKey(w.key)}
          >
            {w.key}
          </button>
        ))}
      </Group>
      {p.chartType === 'backlay' && (
        <>
          <Group help={HELP_TEXTS.ma}>
            {MA_PERIODS.map((n) => {
              const on = p.maToggles[String(n)] !== false;
              return (
                <button
                  key={n}
                  type="button"
                  data-testid={`charts-ma-${n}`}
                  style={button(on, MA_COLOURS[n])}
                  onClick={() => p.setMaToggles((prev) => ({ ...prev, [String(n)]: !on }))}
                >
                  MA{n}
                </button>
              );
            })}
          </Group>
          <Group help={HELP_TEXTS.spread}>
            <button type="button" style={button(p.showSpread)} onClick={() => p.setShowSpread(!p.showSpread)}>
              Spread
            </button>
          </Group>
          <Group help={HELP_TEXTS.macd}>
            <button type="button" style={button(p.macdOn)} onClick={() => p.setMacdOn(!p.macdOn)}>
              MACD
            </button>
          </Group>
        </>
      )}
    </div>
  );
}

function Group({ children, help }: { children: ReactNode; help?: readonly [string, string] }) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLSpanElement | null>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      if (ref.current && !ref.current.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);
  return (
    <span ref={ref} style={{ position: 'relative', display: 'inline-flex', gap: 2, marginRight: 6 }}>
      {children}
      {help && (
        <>
          <button type="button" aria-label="Help" style={button(open)} onClick={() => setOpen(!open)}>
            ?
          </button>
          {open && (
            <div
              role="dialog"
              style={{
                position: 'absolute',
                top: '100%',
                left: 0,
                zIndex: 10,
                width: 240,
                marginTop: 4,
                padding: 8,
                fontSize: 11,
                background: '#111827',
                border: '1px solid rgba(255,255,255,0.2)',
                borderRadius: 4,
              }}
            >
              <div style={{ fontWeight: 700, marginBottom: 4 }}>{help[0]}</div>
              <div>{help[1]}</div>
            </div>
          )}
        </>
      )}
    </span>
  );
}

function RunnerStrip({
  roster,
  selected,
  onSelect,
}: {
  roster: readonly RosterRunner[];
  selected: string | null;
  onSelect: (id: string) => void;
}) {
  return (
    <div data-testid="charts-runners" style={{ display: 'flex', flexWrap: 'wrap', gap: 4, padding: '0 6px 4px' }}>
      {roster.map((r) => (
        <button
          key={r.selectionId}
          type="button"
          data-testid="charts-runner"
          data-selection-id={r.selectionId}
          style={{ ...button(r.selectionId === selected), display: 'inline-flex', gap: 4 }}
          onClick={() => onSelect(r.selectionId)}
        >
          <span style={{ maxWidth: 140, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
            {r.runnerName}
          </span>
          <span data-testid="charts-runner-odds">{r.price === null ? '–' : (1 / r.price).toFixed(2)}</span>
        </button>
      ))}
    </div>
  );
}
