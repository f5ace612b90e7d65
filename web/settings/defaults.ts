// The settings object's shape: every section with its defaults, the constants
// that live beside them, and the look, font and layout tables that the
// normalisation steps consult. Other modules extend these tables; keep one copy.

import { placementMode, type PlacementMode } from '../shell/window-slots/place-planner';

export type JsonObject = { [key: string]: unknown };

export interface ShortcutEntry {
  on: boolean;
  key: string | null;
}

export interface SoundEntry {
  on: boolean;
  sound: string;
  volume: number;
}

export interface TriggerEntry {
  on: boolean;
  hedge?: boolean;
  type: string;
  value: number;
}

const shortcut = (on: boolean, key: string): ShortcutEntry => ({ on, key });
const soundEntry = (): SoundEntry => ({ on: true, sound: '', volume: 15 });

export const DEFAULT_LADDER_COLUMNS = ['history', 'pnl', 'sell', 'center', 'buy'] as const;

const DEFAULT_TRIGGERS = {
  tickOffset: { on: false, hedge: false, type: 'ticks', value: 6 },
  stopLoss: { on: false, hedge: false, type: 'ticks', value: 4 },
  fillKill: { on: false, type: 'seconds', value: 2 },
};

export const DEFAULT_SETTINGS = {
  tennis: { matrixEnabled: true, livescoreUrl: '' },
  marketPresets: { enabled: true, bySport: {} as JsonObject },
  football: { chartEnabled: false },
  crypto: { priceView: 'cents', priceViewChosen: false, autoNext: false, panelView: 'compact' },
  global: {
    darkMode: true,
    language: 'en',
    defaultMarketView: 'ladder',
    priceDisplayType: 'impliedOdds',
    cancelUnmatchedOnTrade: true,
    enableAutoScroll: false,
    hideBalance: false,
    hideIdentity: false,
    undockMode: true,
    sortInWindowOnOpen: true,
    alwaysPinLadders: false,
    betsPanel: false,
    blockMarketErrors: false,
    forceFlattenHedged: true,
    hedgeCashoutProposeOtherLeg: true,
    autoMergeCompleteSets: true,
    sweepProtection: false,
    relayerMode: 'shared',
    clobConnectionMode: 'direct',
  },
  marketGlobal: {
    ladderRowHeight: 20,
    ladderRowWidth: 3,
    newLadder: true,
    ladderRefreshMs: 33,
    maxLaddersOpen: 3,
    selectBetStakeLadder: true,
    defaultStakeType: 'liability',
    globalBetStakeMode: false,
    showExchangeStakeOnOrders: false,
    restingOrderColumn: 'price',
    placeBetOnMarketSuspended: false,
    showValuesOnHedgeColumnInLadder: true,
    ladderFont: 'geist',
    ladderLook: 'dark-v2',
    ladderSkin: {} as JsonObject,
    ladderFontByLook: {} as JsonObject,
    invertedValuesInLadder: true,
    horizontalReverseBuyAndSell: false,
    invertedColorsInLadder: false,
    modernLadderColors: true,
    webLadderColors: false,
    dataCellColouring: true,
    showBetPanelOnLadder: 'chart' as boolean | 'chart',
    betPanelExpanded: true,
    openRunnerChartByDefault: false,
    showChartOnLadder: true,
    betPanelSplit: true,
    orderFontPx: 14,
    pnlInPercentage: false,
    justHighlight3BestPrices: false,
    orderBy: 'number',
    boldLadderCells: false,
    oldLadderNoBorder: false,
    ladderGridWeight: 1,
    shortenNumbers: true,
    dynamicLadderWidth: true,
    centerLadderOnColumnClick: true,
    tickView: 'standard',
    force99TickLadder: false,
    exitPnlTakerPricing: true,
    showQueueAhead: true,
    flashOnTrade: true,
    flashOpacity: 1,
    dragToReprice: true,
    dragToPlaceOnSeveralCells: false,
  },
  sound: {
    active: true,
    onMarketSuspended: soundEntry(),
    onMarketLive: soundEntry(),
    onMarketClosed: soundEntry(),
    onBetPlaced: soundEntry(),
    onBetMatched: soundEntry(),
    onBetPartiallyMatched: soundEntry(),
    onBetCancelled: soundEntry(),
  },
  shortcuts: {
    active: true,
    cancelBuyUnmatchedBets: shortcut(true, 'b'),
    cancelSellUnmatchedBets: shortcut(true, 'l'),
    cancelAllPendingBets: shortcut(true, 'x'),
    centerAllLadders: shortcut(true, 'h'),
    changeStakeValue: shortcut(true, 'a'),
    previousStakeValue: shortcut(true, 'd'),
    setStakeModeStake: shortcut(false, ''),
    setStakeModeLiability: shortcut(false, ''),
    setStakeModeExposure: shortcut(false, ''),
    toggleLadderTickStructure: shortcut(true, 'g'),
    toggleBetPanels: shortcut(true, 'o'),
    toggleRunnerCharts: shortcut(true, 'c'),
    flattenMarket: shortcut(false, ''),
  },
  ladderColumns: {
    active: [...DEFAULT_LADDER_COLUMNS] as string[],
    width: {} as JsonObject,
    bold: {} as JsonObject,
    font: {} as JsonObject,
    fontSize: {} as JsonObject,
  },
  triggers: DEFAULT_TRIGGERS,
};

deepFreeze(DEFAULT_SETTINGS);

export type Settings = typeof DEFAULT_SETTINGS;
export type SettingsSection = keyof Settings;

/** Keys deleted by every normalisation, per section. */
export const RETIRED_SETTINGS_KEYS: Readonly<Record<string, readonly string[]>> = Object.freeze({
  global: ['exchangeFee', 'betCommission', 'includeExchangeFee', 'includeExchangeCommission', 'uiRefreshRate'],
  shortcuts: ['changeStakeMode'],
  marketGlobal: ['compactLadder', 'compactLadderRows', 'tickView99Mirror', 'tickViewBeforeCents'],
});

/** Pairs kept equal by normalisation; a write to the second name lands on the first. */
export const SETTINGS_MIRROR_PAIRS = Object.freeze([
  ['global.priceDisplayType', 'global.oddsDisplayType'],
  ['marketGlobal.horizontalReverseBuyAndSell', 'marketGlobal.horizontalReverseBackAndLay'],
  ['shortcuts.cancelBuyUnmatchedBets', 'shortcuts.cancelBackUnmatchedBets'],
  ['shortcuts.cancelSellUnmatchedBets', 'shortcuts.cancelLayUnmatchedBets'],
] as const);

export const DEFAULT_BET_STAKE_VALUES = Object.freeze([
  Object.freeze({ id: 0, value: 5 }),
  Object.freeze({ id: 1, value: 10 }),
  Object.freeze({ id: 2, value: 25 }),
  Object.freeze({ id: 3, value: 100 }),
]);
export const MAX_BET_STAKES = 15;
export const MAX_STAKE_VALUE = 100000;

export const DEFAULT_MARKET_DEFINITIONS = deepFreeze({
  orderType: 'GTC',
  betStakePlan: 'stake',
  betStakeValues: DEFAULT_BET_STAKE_VALUES,
  placeBetOnRightClick: false,
  modeWom: 'value',
  hedge: false,
  tickOffset: { ...DEFAULT_TRIGGERS.tickOffset },
  stopLoss: { ...DEFAULT_TRIGGERS.stopLoss },
  fillKill: { ...DEFAULT_TRIGGERS.fillKill },
});

export const LADDER_COLUMN_CHOICES = deepFreeze([
  { value: 'history', textKey: 'settings.ladder.history', colourClass: 'text-stone-400' },
  { value: 'pnl', textKey: 'settings.ladder.pnl', colourClass: 'text-emerald-400' },
  { value: 'sell', textKey: 'settings.ladder.lay', colourClass: 'text-rose-400' },
  { value: 'center', textKey: 'settings.ladder.odds', colourClass: 'text-stone-100' },
  { value: 'buy', textKey: 'settings.ladder.back', colourClass: 'text-sky-400' },
  { value: 'traded', textKey: 'settings.ladder.traded', colourClass: 'text-amber-400' },
]);

export const ORDER_TYPE_CHOICES = deepFreeze([
  { value: 'GTC', textKey: 'market.orderTypes.gtc' },
  { value: 'FOK', textKey: 'market.orderTypes.fok' },
  { value: 'FAK', textKey: 'market.orderTypes.fak' },
]);

export const STAKE_TYPES = Object.freeze(['stake', 'liability', 'exposure'] as const);
export const CASHOUT_MODES = Object.freeze(['traditional', 'legacy'] as const);

export type WindowPlacement = PlacementMode;

/** Placement of new market windows; the older boolean decides when the newer key is unusable. */
export function resolveWindowPlacement(global: unknown): WindowPlacement {
  return placementMode({ global });
}

// ---- fonts -------------------------------------------------------------

export const LADDER_FONT_IDS = Object.freeze([
  'system',
  'geist-mono',
  'jetbrains-mono',
  'ibm-plex-mono',
  'fira-mono',
  'roboto-mono',
  'inter',
  'geist',
  'rubik',
  'tahoma',
  'segoe',
  'verdana',
  'arial',
  'trebuchet',
  'calibri',
  'consolas',
] as const);

/** Old font ids that name a face still offered under another id. */
export const LADDER_FONT_ALIASES: Readonly<Record<string, string>> = Object.freeze({
  cascadia: 'consolas',
  lucida: 'consolas',
  mono: 'consolas',
});

export function isKnownFontId(id: unknown): id is string {
  return typeof id === 'string' && (LADDER_FONT_IDS as readonly string[]).includes(id);
}

/** A known id as is, an old id as its replacement, anything else as "". */
export function normaliseFontId(id: unknown): string {
  if (isKnownFontId(id)) return id;
  if (typeof id === 'string' && Object.hasOwn(LADDER_FONT_ALIASES, id)) return LADDER_FONT_ALIASES[id] ?? '';
  return '';
}

// ---- looks -------------------------------------------------------------

export interface LookFlags {
  dark: boolean;
  modern: boolean;
  web: boolean;
}

export const LADDER_LOOKS: Readonly<Record<string, Readonly<LookFlags>>> = deepFreeze({
  'bright-legacy': { dark: false, modern: false, web: false },
  'dark-legacy': { dark: true, modern: false, web: false },
  'dark-trading': { dark: true, modern: true, web: false },
  'web-trading': { dark: true, modern: true, web: true },
  'dark-beach': { dark: true, modern: true, web: false },
  'dark-v2': { dark: true, modern: true, web: false },
});

export const DEFAULT_LADDER_LOOK = 'dark-v2';

export const LADDER_LOOK_ALIASES: Readonly<Record<string, string>> = Object.freeze({
  'blue-hour': 'dark-v2',
  'bald-eagle': 'dark-v2',
});

export function isKnownLook(look: unknown): look is string {
  return typeof look === 'string' && Object.hasOwn(LADDER_LOOKS, look);
}

export function resolveLookAlias(look: unknown): unknown {
  return typeof look === 'string' && Object.hasOwn(LADDER_LOOK_ALIASES, look) ? LADDER_LOOK_ALIASES[look] : look;
}

/** Flags of a look; an unknown look paints as the default one. */
export function lookFlags(look: unknown): LookFlags {
  const flags = isKnownLook(look) ? LADDER_LOOKS[look] : LADDER_LOOKS[DEFAULT_LADDER_LOOK];
  return { ...(flags as LookFlags) };
}

export function lookFromFlags(flags: Partial<LookFlags> | null | undefined): string {
  const { modern = true, dark = true, web = false } = flags ?? {};
  if (web) return 'web-trading';
  if (modern) return 'dark-trading';
  if (dark) return 'dark-legacy';
  return 'bright-legacy';
}

/** Colour slots a user may override per look, grouped as the designer shows them. */
export const SKIN_KEY_GROUPS = deepFreeze({
  lay: ['layCell', 'layEmpty', 'layBase', 'layBar', 'layCellText'],
  back: ['backCell', 'backEmpty', 'backBase', 'backBar', 'backCellText'],
  center: ['centerBg', 'centerText', 'lastTradedBg', 'lastTradedText'],
  pnl: ['pnlPos', 'pnlNeg'],
  traded: ['tradedBar'],
  history: ['histNeutral'],
  header: ['headerBg', 'layWom', 'backWom'],
  shared: ['bg', 'cellBorder', 'text', 'cellText', 'hoverOutline', 'tradedFlash', 'tradedFlashText'],
});

export const SKIN_KEYS: ReadonlySet<string> = new Set(Object.values(SKIN_KEY_GROUPS).flat());

const COLOUR = /^#(?:[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;
export function isSkinColour(value: unknown): value is string {
  return typeof value === 'string' && COLOUR.test(value);
}

/** Setting paths that the ladder look designer edits, in its order. */
export const LADDER_LAYOUT_PATHS = Object.freeze([
  'marketGlobal.ladderLook',
  'marketGlobal.invertedColorsInLadder',
  'marketGlobal.oldLadderNoBorder',
  'marketGlobal.ladderSkin',
  'crypto.priceView',
  'marketGlobal.ladderRowHeight',
  'marketGlobal.ladderRowWidth',
  'marketGlobal.dynamicLadderWidth',
  'marketGlobal.ladderFont',
  'marketGlobal.ladderFontByLook',
  'marketGlobal.boldLadderCells',
  'marketGlobal.dataCellColouring',
  'marketGlobal.justHighlight3BestPrices',
  'marketGlobal.ladderGridWeight',
  'marketGlobal.flashOnTrade',
  'marketGlobal.flashOpacity',
  'marketGlobal.showExchangeStakeOnOrders',
  'marketGlobal.restingOrderColumn',
  'ladderColumns.active',
  'ladderColumns.width',
  'ladderColumns.bold',
  'ladderColumns.font',
  'ladderColumns.fontSize',
  'marketGlobal.invertedValuesInLadder',
  'marketGlobal.tickView',
  'marketGlobal.force99TickLadder',
  'marketGlobal.shortenNumbers',
  'global.priceDisplayType',
  'marketGlobal.pnlInPercentage',
  'marketGlobal.showBetPanelOnLadder',
  'marketGlobal.betPanelExpanded',
  'marketGlobal.betPanelSplit',
  'marketGlobal.orderFontPx',
  'marketGlobal.showChartOnLadder',
  'marketGlobal.openRunnerChartByDefault',
  'global.enableAutoScroll',
  'marketGlobal.centerLadderOnColumnClick',
  'marketGlobal.dragToReprice',
] as const);

/** `crypto.priceView` as the ladders read it: anything but the two choices means cents. */
export function cryptoPriceViewOf(settings: unknown): 'cents' | 'standard' {
  const crypto = isPlainObject(settings) ? settings.crypto : undefined;
  const view = isPlainObject(crypto) ? crypto.priceView : undefined;
  return view === 'standard' ? 'standard' : 'cents';
}

// ---- small helpers shared by the settings modules ----------------------

export function isPlainObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function deepFreeze<T>(value: T): T {
  if (typeof value === 'object' && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const child of Object.values(value)) deepFreeze(child);
  }
  return value;
}
