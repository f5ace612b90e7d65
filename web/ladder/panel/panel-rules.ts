// The runner panel's frame rules: its border, header status, which header
// controls show, the order text size, the orders half's height and the
// single-ladder window a runner undocks into.

import { isPlainObject } from '../../settings/defaults';

const DRAW_NAMES: ReadonlySet<string> = new Set(['draw', 'tie', 'empate', 'x']);

/** A draw runner stands out with a brighter border; "Draw No Bet" is an ordinary runner. */
export const isDrawRunner = (name: unknown): boolean =>
  typeof name === 'string' && DRAW_NAMES.has(name.trim().toLowerCase());

export const panelBorder = (name: unknown): string =>
  `1px solid rgba(255, 255, 255, ${isDrawRunner(name) ? 0.55 : 0.15})`;

const STATUS_BACKGROUNDS: Readonly<Record<string, string>> = Object.freeze({
  WINNER: '#166534',
  LOSER: '#991b1b',
  REMOVED: '#991b1b',
});
export const HEADER_BACKGROUND = '#101010';

export interface HeaderLook {
  background: string;
  title: string;
}

/** The header's background and its "[STATUS] name" text. */
export function headerLook(runnerName: string, winningStatus: unknown): HeaderLook {
  const status = typeof winningStatus === 'string' ? winningStatus.toUpperCase() : '';
  const background = STATUS_BACKGROUNDS[status];
  return background
    ? { background, title: `[${status}] ${runnerName}` }
    : { background: HEADER_BACKGROUND, title: runnerName };
}

export type HeaderControl = 'add' | 'undock' | 'sort' | 'pin' | 'remove';

/**
 * The header's controls, right to left of the name. "Undock Runner" shows in
 * the main window and in market views (never in a single-ladder window, which
 * is the undocked runner itself); sorting and pinning belong to single-ladder
 * windows.
 */
export function headerControls({
  isSingleLadder,
  displayedCount,
  remainingCount,
}: {
  isSingleLadder: boolean;
  displayedCount: number;
  remainingCount: number;
}): HeaderControl[] {
  const controls: HeaderControl[] = [];
  if (remainingCount > 0) controls.push('add');
  if (!isSingleLadder) controls.push('undock');
  if (isSingleLadder) controls.push('sort', 'pin');
  if (displayedCount > 1) controls.push('remove');
  return controls;
}

const section = (settings: unknown, name: string): Record<string, unknown> => {
  const value = isPlainObject(settings) ? settings[name] : undefined;
  return isPlainObject(value) ? value : {};
};

const finite = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

export const ORDER_FONT_RANGE = Object.freeze({ min: 9, max: 20, fallback: 14 });

export function orderFontPx(settings: unknown): number {
  const v = finite(section(settings, 'marketGlobal').orderFontPx);
  if (v === undefined) return ORDER_FONT_RANGE.fallback;
  return Math.min(ORDER_FONT_RANGE.max, Math.max(ORDER_FONT_RANGE.min, Math.round(v)));
}

export const ORDERS_HALF_RANGE = Object.freeze({ min: 80, max: 420 });

export const clampOrdersHalfHeight = (px: number): number =>
  Math.round(Math.min(ORDERS_HALF_RANGE.max, Math.max(ORDERS_HALF_RANGE.min, px)));

/** The orders half's height: the stored one, else 125 px in the main window and 150 px elsewhere. */
export function ordersHalfHeight(settings: unknown, isMainWindow: boolean): number {
  const stored = finite(section(settings, 'marketGlobal').betPanelHeightPx);
  return clampOrdersHalfHeight(stored ?? (isMainWindow ? 125 : 150));
}

/** Dragging the caption up grows the half; the result stays in range. */
export const draggedOrdersHalfHeight = (startHeight: number, startY: number, y: number): number =>
  clampOrdersHalfHeight(startHeight + (startY - y));

export const chartHalfHeight = (isMainWindow: boolean): number => (isMainWindow ? 110 : 130);

export interface HalvesShown {
  ordersEnabled: boolean;
  chartEnabled: boolean;
  ordersOpen: boolean;
}

export function halvesOf(settings: unknown): HalvesShown {
  const market = section(settings, 'marketGlobal');
  return {
    ordersEnabled: market.showBetPanelOnLadder !== false,
    chartEnabled: market.showChartOnLadder !== false,
    ordersOpen: market.betPanelExpanded !== false,
  };
}

export const SINGLE_LADDER_SEPARATOR = '::::';

/** The single-ladder window's label: the market id with "." as "__dot__", "::::", the selection. */
export const singleLadderLabel = (marketId: string, selectionId: string): string =>
  `${marketId.replaceAll('.', '__dot__')}${SINGLE_LADDER_SEPARATOR}${selectionId}`;

/** "event - market - runner", the present parts only. */
export const singleLadderTitle = (...parts: readonly (string | undefined)[]): string =>
  parts
    .map((p) => (typeof p === 'string' ? p.trim() : ''))
    .filter((p) => p !== '')
    .join(' - ');

export const pinsLaddersOnTop = (settings: unknown): boolean => section(settings, 'global').alwaysPinLadders === true;

export const PANEL_FOOTER_PX = 22;

/** What the panel shows under its ladder (footer, open orders half), so the ladder can take the rest. */
export function underLadderHeight(settings: unknown, isMainWindow: boolean): number {
  const halves = halvesOf(settings);
  if (!halves.ordersEnabled && !halves.chartEnabled) return 0;
  return PANEL_FOOTER_PX + (halves.ordersEnabled && halves.ordersOpen ? ordersHalfHeight(settings, isMainWindow) : 0);
}

/** A runner's last price in the runner menu: red below 20 %, yellow below 50 %, else green; none without a price. */
export function lastPriceColour(price: unknown): string | null {
  if (typeof price !== 'number' || !Number.isFinite(price) || price <= 0 || price >= 1) return null;
  if (price < 0.2) return '#f87171';
  if (price < 0.5) return '#facc15';
  return '#4ade80';
}

/**
 * A tennis player's name in the narrow runner menu: "C. Alcaraz". Doubles
 * pairs, names already initialled and names that do not start with a letter
 * stay whole.
 */
export function shortTennisName(name: string): string {
  const words = name.trim().split(/\s+/);
  if (words.length < 2 || name.includes('/') || name.includes(',')) return name;
  const first = words[0]!;
  if (first.endsWith('.') || !/^\p{L}/u.test(first)) return name;
  return `${first[0]}. ${words.slice(1).join(' ')}`;
}

export const STAKE_ROW_PX = 26;

/** The stake row over the ladder, shown only when each ladder picks its own stake. */
export const stakeRowHeight = (settings: unknown): number =>
  section(settings, 'marketGlobal').selectBetStakeLadder === true ? STAKE_ROW_PX : 0;
