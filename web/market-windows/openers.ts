// Opening and focusing a market's market-view window: its label, title,
// width and screen place, worked out from the market record and the user
// settings, then handed to the window shell.

import { createPendingMarketHandoff, type MarketLike } from '../bets/pending-market-handoff';
import { allWindowLabels, windowControls, type Monitor } from '../shell/native';
import {
  openAppWindow as shellOpenAppWindow,
  statsWindowLabel,
  type AppWindow,
  type OpenOptions,
} from '../shell/windows/open-app-window';
import type { RadarMapping } from '../sports/livescores/radar-mappings';
import { statsWindowUrl } from '../sports/radar/layouts';
import {
  activeLadderColumnCount,
  dynamicLadderWindowWidth,
  ladderWindowWidth,
  minDynamicRunnerWidth,
  storedDynamicRunnerWidth,
} from '../shell/windows/widths';
import { placementMode, planWindowPlace, type PlanResult } from '../shell/window-slots/place-planner';
import { claimWindowSlot, type SlotClaim } from '../shell/window-slots/slot-client';
import { isFootballMarket, presetLadderCount, storedWidthUnlessPreset } from '../settings/presets/presets';

type Fields = Record<string, unknown>;

export const MARKET_VIEW_SUFFIX = ':::marketView';
export const SETTINGS_KEY = 'settings';
const DEFAULT_LADDER_LIMIT = 3;

const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/** The market's id: `marketId`, else `id`; '' when it has neither. */
export function marketIdOf(market: unknown): string {
  const m = fieldsOf(market);
  return text(m?.marketId) || text(m?.id);
}

/** A market id as labels write it: every "." as "__dot__". */
export function escapeMarketId(marketId: string): string {
  return marketId.replaceAll('.', '__dot__');
}

/** The market-view window's label; '' when the market has no id. */
export function marketViewLabel(market: unknown): string {
  const id = marketIdOf(market);
  return id === '' ? '' : `${escapeMarketId(id)}${MARKET_VIEW_SUFFIX}`;
}

/** "event - market", the present parts only; else the market id, else "Market". */
export function marketWindowTitle(market: unknown): string {
  const m = fieldsOf(market);
  const event = text(fieldsOf(m?.event)?.name).trim();
  const name = (text(m?.marketName) || text(m?.name)).trim();
  // A name forced on the market may already begin with the event's name
  // ("Bitcoin Up or Down - 15min"): the title says it once.
  if (event !== '' && (name === event || name.startsWith(`${event} - `))) return name;
  const parts = [event, name].filter((p) => p !== '');
  if (parts.length > 0) return parts.join(' - ');
  return marketIdOf(market) || 'Market';
}

type Reader = Pick<Storage, 'getItem'>;

function pageStorage(): Reader | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** The settings object kept in web storage, or null when absent, unreadable or not an object. */
export function readStoredSettings(storage: Reader | null = pageStorage()): Fields | null {
  try {
    const raw = storage?.getItem(SETTINGS_KEY);
    if (!raw) return null;
    return fieldsOf(JSON.parse(raw));
  } catch {
    return null;
  }
}

const section = (settings: unknown, name: string): Fields => fieldsOf(fieldsOf(settings)?.[name]) ?? {};

/** The ladder limit: the stored one when finite and above 0, else the passed one, else 3. */
export function ladderLimit(stored: unknown, passed: unknown): number {
  const own = section(stored, 'marketGlobal').maxLaddersOpen;
  if (typeof own === 'number' && Number.isFinite(own) && own > 0) return own;
  const given = section(passed, 'marketGlobal').maxLaddersOpen;
  return typeof given === 'number' && Number.isFinite(given) && given > 0 ? given : DEFAULT_LADDER_LIMIT;
}

export interface RememberedPlace {
  position: (NonNullable<OpenOptions['position']> & { x: number; y: number; placed: PlanResult }) | null;
  claimed: boolean;
}

export interface OpenerDeps {
  storage: Reader | null;
  /** The window-slot client's claim: null when no slot was given. */
  claimWindowSlot: (label: string, inheritFrom: string | null) => Promise<SlotClaim | null>;
  openAppWindow: (label: string, options: OpenOptions) => Promise<AppWindow>;
  windowLabels: () => Promise<string[]>;
  focus: (label: string) => Promise<unknown>;
  monitors: () => Promise<Monitor[]>;
  storedRunnerWidth: (sportKey: string | null) => number | null;
  handoff: {
    sweepPendingMarkets(): number;
    writePendingMarket(market: MarketLike, fields: { openedAt?: number; readsBehind?: boolean }): void;
  };
  userAgent?: string;
}

export interface OpenRequest {
  settings: unknown;
  market: unknown;
  inheritSlotFrom?: string | null;
  openedAt?: number;
  readsBehind?: boolean;
}

export function createMarketWindowOpeners(deps: OpenerDeps) {
  async function claimRememberedPlace({
    settings,
    label,
    inheritSlotFrom = null,
  }: {
    settings: unknown;
    label: string;
    inheritSlotFrom?: string | null;
  }): Promise<RememberedPlace> {
    const effective = readStoredSettings(deps.storage) ?? settings;
    if (placementMode(effective) !== 'rememberLast') return { position: null, claimed: false };
    // A build whose slot store refuses the call answers as "no slot".
    const claim = await deps.claimWindowSlot(label, inheritSlotFrom).catch(() => null);
    if (!claim) return { position: null, claimed: false };
    try {
      const placed = planWindowPlace(claim.places, await deps.monitors(), {
        layouts: claim.layouts,
        ...(deps.userAgent !== undefined ? { userAgent: deps.userAgent } : {}),
      });
      if (!placed) return { position: null, claimed: true };
      return {
        position: { x: placed.create.x, y: placed.create.y, width: placed.width, height: placed.height, placed },
        claimed: true,
      };
    } catch {
      return { position: null, claimed: true };
    }
  }

  async function focusMarketViewWindow(market: unknown): Promise<boolean> {
    const label = marketViewLabel(market);
    if (label === '') return false;
    const labels = await deps.windowLabels().catch(() => [] as string[]);
    if (!labels.includes(label)) return false;
    await deps.focus(label).catch(() => undefined);
    return true;
  }

  async function openMarketViewWindow({
    settings,
    market,
    inheritSlotFrom = null,
    openedAt,
    readsBehind = false,
  }: OpenRequest): Promise<AppWindow | null> {
    const stored = readStoredSettings(deps.storage);
    const effective = stored ?? settings;
    const id = marketIdOf(market);
    // A window is named after its market: without an id there is nothing to open.
    if (id === '') return null;
    const limit = ladderLimit(stored, settings);
    const ladders = presetLadderCount(effective, market, limit);
    const title = marketWindowTitle(market);

    deps.handoff.sweepPendingMarkets();
    const record = fieldsOf(market);
    if (record) deps.handoff.writePendingMarket(record as MarketLike, { openedAt, readsBehind });

    const columns = activeLadderColumnCount(fieldsOf(settings) as Parameters<typeof activeLadderColumnCount>[0]);
    const marketGlobal = section(settings, 'marketGlobal');
    const mode = placementMode(effective);
    let width = ladderWindowWidth(marketGlobal.ladderRowWidth, ladders, columns);
    if (marketGlobal.dynamicLadderWidth === true) {
      const sportKey =
        section(effective, 'football').chartEnabled === true && isFootballMarket(market) ? 'soccer' : null;
      // Under a remembered place the preset's ladder count sizes the window, not a stored width.
      const kept = storedWidthUnlessPreset(
        effective,
        market,
        deps.storedRunnerWidth(sportKey),
        minDynamicRunnerWidth(columns),
        mode !== 'rememberLast',
      );
      if (kept !== null) width = dynamicLadderWindowWidth(kept, ladders);
    }

    const label = `${escapeMarketId(id)}${MARKET_VIEW_SUFFIX}`;
    const { position, claimed } = await claimRememberedPlace({ settings, label, inheritSlotFrom });
    const window = await deps.openAppWindow(label, {
      title,
      width,
      position,
      slotClaimed: claimed,
      sortInWindowOnOpen: position === null && mode !== 'inactive',
      alwaysOnTop: section(settings, 'global').alwaysPinLadders === true,
    });
    return window || null;
  }

  return { openMarketViewWindow, focusMarketViewWindow, claimRememberedPlace };
}

const pageOpeners = createMarketWindowOpeners({
  storage: pageStorage(),
  claimWindowSlot: (label, inheritFrom) => claimWindowSlot(label, inheritFrom),
  openAppWindow: (label, options) => shellOpenAppWindow(label, options),
  windowLabels: allWindowLabels,
  focus: (label) => windowControls(label).setFocus(),
  monitors: () => windowControls().availableMonitors(),
  storedRunnerWidth: (sportKey) => storedDynamicRunnerWidth(sportKey),
  handoff: createPendingMarketHandoff(),
  ...(typeof navigator !== 'undefined' ? { userAgent: navigator.userAgent } : {}),
});

export const openMarketViewWindow = pageOpeners.openMarketViewWindow;
export const focusMarketViewWindow = pageOpeners.focusMarketViewWindow;
export const claimRememberedPlace = pageOpeners.claimRememberedPlace;

export const STATS_WINDOW_WIDTH = 326;

/** The stats window's title: the event name (else "Match"), the market name and "Stats". */
export function statsWindowTitle(market: unknown): string {
  const m = fieldsOf(market);
  const event = text(fieldsOf(m?.event)?.name).trim() || 'Match';
  const name = (text(m?.marketName) || text(m?.name)).trim();
  return [event, name, 'Stats'].filter((p) => p !== '').join(' - ');
}

/** Opens (or focuses) the stats window of a mapped match beside the market's window. */
export function openStatsWindow(
  market: unknown,
  mapping: RadarMapping,
  language: string,
  open: (label: string, options: OpenOptions) => Promise<unknown> = shellOpenAppWindow,
): Promise<unknown> {
  return open(statsWindowLabel(mapping.matchId), {
    url: statsWindowUrl({ ...mapping, language }),
    title: statsWindowTitle(market),
    width: STATS_WINDOW_WIDTH,
  });
}
