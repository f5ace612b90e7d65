// Migration and repair of the stored settings object. Every step tolerates
// wrong types: it replaces or drops what it cannot use and never throws.
// The steps run in a fixed order because later ones read what earlier ones
// left (the price type and mirror records are read before they are assigned).

import {
  DEFAULT_LADDER_COLUMNS,
  DEFAULT_SETTINGS,
  LADDER_LAYOUT_PATHS,
  RETIRED_SETTINGS_KEYS,
  SKIN_KEYS,
  isKnownLook,
  isPlainObject,
  isSkinColour,
  lookFlags,
  lookFromFlags,
  normaliseFontId,
  resolveLookAlias,
  type JsonObject,
} from './defaults';

export interface NormalizeContext {
  /** True unless this is the first start of a fresh installation. */
  hadStoredSettingsAtStart: boolean;
}

const EXISTING_INSTALL: NormalizeContext = { hadStoredSettingsAtStart: true };
const UNSAFE_KEY = '__proto__';

/**
 * Adds every key of `defaults` that `current` lacks, recursing into plain
 * objects. Arrays and scalars already present are kept. Returns `current`
 * itself when nothing was added, so callers can detect "complete" cheaply.
 */
export function fillSettingsDefaults<T>(defaults: JsonObject, current: T): T {
  const base: JsonObject = isPlainObject(current) ? current : {};
  let changed = !isPlainObject(current);
  const additions: JsonObject = {};
  for (const [key, fallback] of Object.entries(defaults)) {
    if (isPlainObject(fallback)) {
      const own = Object.hasOwn(base, key) ? base[key] : undefined;
      const filled = fillSettingsDefaults(fallback, isPlainObject(own) ? own : {});
      if (filled !== own) {
        additions[key] = filled;
        changed = true;
      }
    } else if (!Object.hasOwn(base, key)) {
      additions[key] = structuredClone(fallback);
      changed = true;
    }
  }
  return (changed ? { ...base, ...additions } : current) as T;
}

/** The user's price format from the `global` section, honouring the older key. */
export function resolvePriceDisplayType(global: unknown): string {
  const g = isPlainObject(global) ? global : {};
  const price = g.priceDisplayType;
  if (typeof price === 'string' && price !== '' && price !== 'probability') return price;
  if (price === 'probability' && Object.hasOwn(g, 'oddsDisplayType')) return 'probability';
  switch (g.oddsDisplayType) {
    case 'percentage':
      return 'percentage';
    case 'probability':
      return 'probability';
    default:
      return 'impliedOdds';
  }
}

const copyOrEmpty = (value: unknown): JsonObject => (isPlainObject(value) ? { ...value } : {});
const copyIfObject = (value: unknown): unknown => (isPlainObject(value) ? { ...value } : value);
const nonEmptyString = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** Known id, alias mapped to its id, or another non-empty string; otherwise none. */
function keptFont(value: unknown): string | undefined {
  const known = normaliseFontId(value);
  if (known !== '') return known;
  return nonEmptyString(value) ? value : undefined;
}

function currentLookFlags(global: JsonObject, marketGlobal: JsonObject) {
  return {
    dark: global.darkMode !== false,
    modern: marketGlobal.modernLadderColors !== false,
    web: marketGlobal.webLadderColors === true,
  };
}

function rebuildMap(map: JsonObject, keep: (value: unknown) => unknown): JsonObject {
  const out: JsonObject = {};
  for (const [key, value] of Object.entries(map)) {
    if (key === UNSAFE_KEY) continue;
    const kept = keep(value);
    if (kept !== undefined) out[key] = kept;
  }
  return out;
}

/** Per-look maps: renamed looks move to their new name unless it already has an entry. */
function rebuildPerLook(map: JsonObject, keep: (value: unknown) => unknown): JsonObject {
  const out: JsonObject = {};
  for (const [key, value] of Object.entries(map)) {
    if (key === UNSAFE_KEY) continue;
    const kept = keep(value);
    if (kept === undefined) continue;
    const target = resolveLookAlias(key) as string;
    if (target !== key && (Object.hasOwn(map, target) || Object.hasOwn(out, target))) continue;
    out[target] = kept;
  }
  return out;
}

function skinColoursOf(entry: unknown, slotAllowed: (slot: string) => boolean): JsonObject | undefined {
  if (!isPlainObject(entry)) return undefined;
  const out: JsonObject = {};
  for (const [slot, colour] of Object.entries(entry)) {
    if (slot !== UNSAFE_KEY && slotAllowed(slot) && isSkinColour(colour)) out[slot] = colour;
  }
  return Object.keys(out).length > 0 ? out : undefined;
}

const COLUMN_MAP_RULES: Record<string, (value: unknown) => unknown> = {
  font: (v) => keptFont(v),
  fontSize: (v) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : undefined),
  width: (v) => (typeof v === 'number' && Number.isFinite(v) && v > 0 && v !== 1 ? v : undefined),
  bold: (v) => (typeof v === 'boolean' ? v : undefined),
};

const DEPTH_AND_PRICE = ['sell', 'center', 'buy'] as const;

/** Column ids in a usable order: aliases read, repeats dropped, the core columns present. */
export function normaliseColumnList(list: unknown, defaults: readonly string[] = DEFAULT_LADDER_COLUMNS): string[] {
  const out: string[] = [];
  for (const raw of Array.isArray(list) ? list : defaults) {
    if (typeof raw !== 'string' || raw === '') continue;
    const id = raw === 'lay' ? 'sell' : raw === 'back' ? 'buy' : raw;
    if (!out.includes(id)) out.push(id);
  }
  if (out.length === 0) out.push(...defaults);
  const firstIndexOf = (ids: readonly string[]) => {
    const found = out.findIndex((id) => ids.includes(id));
    return found < 0 ? out.length : found;
  };
  if (!out.includes('pnl')) out.splice(firstIndexOf(DEPTH_AND_PRICE), 0, 'pnl');
  DEPTH_AND_PRICE.forEach((id, order) => {
    if (!out.includes(id)) out.splice(firstIndexOf(DEPTH_AND_PRICE.slice(order + 1)), 0, id);
  });
  return out;
}

function valueAtPath(root: unknown, path: string): unknown {
  let node = root;
  for (const segment of path.split('.')) {
    if (!isPlainObject(node)) return undefined;
    node = node[segment];
  }
  return node;
}

export function deepEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a) || Array.isArray(b)) {
    return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((v, i) => deepEqual(v, b[i]));
  }
  if (!isPlainObject(a) || !isPlainObject(b)) return false;
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((k) => Object.hasOwn(b, k) && deepEqual(a[k], b[k]));
}

const DESIGNER_PATHS_BESIDES_LOOK_AND_FONT = LADDER_LAYOUT_PATHS.filter(
  (p) => p !== 'marketGlobal.ladderLook' && p !== 'marketGlobal.ladderFont',
);

function applyLookFlags(marketGlobal: JsonObject, look: string) {
  const flags = lookFlags(look);
  marketGlobal.modernLadderColors = flags.modern;
  marketGlobal.webLadderColors = flags.web;
}

/** Migrates and repairs a stored settings object; the input is never changed. */
export function normalizeSettings(input: unknown, context: NormalizeContext = EXISTING_INSTALL): JsonObject {
  const source = isPlainObject(input) ? input : {};

  // 1. Copy what the later steps write into.
  const s: JsonObject = { ...source };
  const global = copyOrEmpty(source.global);
  const mg = copyOrEmpty(source.marketGlobal);
  const shortcuts = copyOrEmpty(source.shortcuts);
  const columns = copyOrEmpty(source.ladderColumns);
  s.global = global;
  s.marketGlobal = mg;
  s.shortcuts = shortcuts;
  s.ladderColumns = columns;
  for (const name of ['tennis', 'football', 'sound']) {
    if (Object.hasOwn(source, name)) s[name] = copyIfObject(source[name]);
  }
  // The tick-view mirror is a retired key, yet the cents migration below
  // still needs what it said; read it before the deletion.
  const tickView99Mirror = mg.tickView99Mirror;

  // 2. Retired keys.
  const sections: Record<string, JsonObject> = { global, shortcuts, marketGlobal: mg };
  for (const [section, keys] of Object.entries(RETIRED_SETTINGS_KEYS)) {
    const target = sections[section];
    if (target) for (const key of keys) delete target[key];
  }

  // 3. Ladder font.
  mg.ladderFont = keptFont(mg.ladderFont) ?? 'geist';

  // 4. Per-column maps.
  for (const [name, keep] of Object.entries(COLUMN_MAP_RULES)) {
    const map = columns[name];
    if (isPlainObject(map)) columns[name] = rebuildMap(map, keep);
  }

  // 5. User colours per look.
  if (isPlainObject(mg.ladderSkin)) {
    mg.ladderSkin = rebuildPerLook(mg.ladderSkin, (entry) => skinColoursOf(entry, () => true));
  }

  // 6. Fonts per look.
  if (isPlainObject(mg.ladderFontByLook)) mg.ladderFontByLook = rebuildPerLook(mg.ladderFontByLook, keptFont);

  // 7. Ladder look, derived once from the older colour flags.
  const flagsNow = currentLookFlags(global, mg);
  if (mg.ladderLookMigration !== 1) {
    const firstMigration = !Object.hasOwn(mg, 'ladderLookMigration');
    mg.ladderLookFrom = flagsNow;
    mg.ladderLook = lookFromFlags(flagsNow);
    if (firstMigration && mg.ladderFont === 'geist') mg.ladderFont = 'system';
    mg.ladderLookMigration = 1;
  } else if (!nonEmptyString(mg.ladderLook)) {
    mg.ladderLook = lookFromFlags(isPlainObject(mg.ladderLookFrom) ? mg.ladderLookFrom : flagsNow);
  }

  // 8. Renamed looks, and the colour flags a known look implies.
  mg.ladderLook = resolveLookAlias(mg.ladderLook);
  if (isKnownLook(mg.ladderLook)) applyLookFlags(mg, mg.ladderLook);

  // 9. Tick view: the old "cents" view became the 99-tick switch.
  if (mg.tickView === 'cents') {
    mg.tickView = 'standard';
    mg.force99TickLadder = !(tickView99Mirror === true && mg.force99TickLadder !== true);
  } else if (!nonEmptyString(mg.tickView)) {
    mg.tickView = 'standard';
  }
  delete mg.tickView99Mirror;
  delete mg.tickViewBeforeCents;

  // 10. The partial-fill sound starts as a copy of the matched one.
  const sound = s.sound;
  if (isPlainObject(sound) && sound.partialFillSeeded !== true) {
    const matched = isPlainObject(sound.onBetMatched) ? sound.onBetMatched : {};
    const volume = matched.volume;
    sound.onBetPartiallyMatched = {
      ...copyOrEmpty(sound.onBetPartiallyMatched),
      on: matched.on !== false,
      volume: typeof volume === 'number' && Number.isFinite(volume) ? volume : 15,
    };
    sound.partialFillSeeded = true;
  }

  // 11. Read the mirror pairs before step 14 rewrites them.
  const priceType = resolvePriceDisplayType(global);
  const orientation =
    typeof mg.horizontalReverseBuyAndSell === 'boolean'
      ? mg.horizontalReverseBuyAndSell
      : typeof mg.horizontalReverseBackAndLay === 'boolean'
        ? mg.horizontalReverseBackAndLay
        : false;
  const recordOf = (first: string, second: string): JsonObject => {
    const found = [shortcuts[first], shortcuts[second]].find(isPlainObject);
    return { ...(found ?? (DEFAULT_SETTINGS.shortcuts as unknown as Record<string, JsonObject>)[first]) };
  };
  const buyCancel = recordOf('cancelBuyUnmatchedBets', 'cancelBackUnmatchedBets');
  const sellCancel = recordOf('cancelSellUnmatchedBets', 'cancelLayUnmatchedBets');

  // 12. Column list.
  const active = normaliseColumnList(columns.active);
  const activeList = columns.tradedColumnDefaultHidden === true ? active : active.filter((id) => id !== 'traded');
  columns.tradedColumnDefaultHidden = true;

  // 13. One-time migrations, decided from the values before they are assigned.
  const storedPrice = global.priceDisplayType;
  const resetDisplay =
    global.ridivedazaDisplayMigrated !== true &&
    (storedPrice === undefined ||
      storedPrice === null ||
      storedPrice === '' ||
      storedPrice === 'probability' ||
      global.oddsDisplayType === 'probability');
  const resetOrientation = global.ridivedazaLadderOrientationMigrated !== true;

  // 14. Assign the mirrors and the fixed values.
  const finalPrice = resetDisplay ? 'impliedOdds' : priceType;
  global.priceDisplayType = finalPrice;
  global.oddsDisplayType = finalPrice === 'impliedOdds' ? 'decimal' : finalPrice;
  global.ridivedazaDisplayMigrated = true;
  global.ridivedazaLadderOrientationMigrated = true;
  mg.horizontalReverseBuyAndSell = orientation;
  mg.horizontalReverseBackAndLay = orientation;
  shortcuts.cancelBuyUnmatchedBets = buyCancel;
  shortcuts.cancelBackUnmatchedBets = buyCancel;
  shortcuts.cancelSellUnmatchedBets = sellCancel;
  shortcuts.cancelLayUnmatchedBets = sellCancel;
  columns.active = activeList;
  if (resetOrientation) mg.invertedValuesInLadder = true;
  mg.ladderRefreshMs = 33;
  mg.ladderRefreshForced33 = true;
  if (typeof mg.exitPnlTakerPricing !== 'boolean') mg.exitPnlTakerPricing = true;

  // 15. Stake cycling shortcuts on by default.
  if (shortcuts.stakeCycleABSeeded !== true) {
    const keyOf = (entry: unknown, fallback: string) =>
      isPlainObject(entry) && nonEmptyString(entry.key) ? entry.key : fallback;
    shortcuts.changeStakeValue = { on: true, key: keyOf(shortcuts.changeStakeValue, 'a') };
    shortcuts.previousStakeValue = { on: true, key: keyOf(shortcuts.previousStakeValue, 'd') };
    shortcuts.stakeCycleABSeeded = true;
  }

  // 16, 17. Sport panel defaults, seeded once.
  const tennis = isPlainObject(s.tennis) ? s.tennis : (s.tennis = { matrixEnabled: true });
  if (tennis.matrixDefaultOnSeeded !== true) {
    tennis.matrixEnabled = true;
    tennis.matrixDefaultOnSeeded = true;
  }
  const football = isPlainObject(s.football) ? s.football : (s.football = { chartEnabled: false });
  if (football.chartDefaultOffSeeded !== true) {
    football.chartEnabled = false;
    football.chartDefaultOffSeeded = true;
  }

  // 18. Error toasts back on once.
  if (global.blockMarketErrorsResetSeeded !== true) {
    global.blockMarketErrors = false;
    global.blockMarketErrorsResetSeeded = true;
  }

  // 19. Undo an automatic relayer mode that an older version seeded.
  if (global.relayerModeAutoSeeded === true && global.relayerModeAutoUndone !== true) {
    if (global.relayerMode === 'auto') global.relayerMode = 'shared';
    global.relayerModeAutoUndone = true;
  }

  // 20. Remember the connection mode as the user's choice.
  if (global.connectionChoiceSeeded !== true) {
    global.clobConnectionModeChoice =
      context.hadStoredSettingsAtStart && global.clobConnectionMode === 'proxy' ? 'proxy' : 'direct';
    global.connectionChoiceSeeded = true;
  }

  // 21. Fresh installations sell by typed amount.
  if (!context.hadStoredSettingsAtStart && !Object.hasOwn(global, 'cashoutMode')) global.cashoutMode = 'legacy';

  // 22. Untouched designer settings move to the newer default look.
  if (mg.darkV2Seeded !== true) {
    const untouched = DESIGNER_PATHS_BESIDES_LOOK_AND_FONT.every((path) =>
      deepEqual(valueAtPath(s, path), valueAtPath(DEFAULT_SETTINGS, path)),
    );
    if (mg.ladderLook === 'dark-trading' && mg.ladderFont === 'system' && untouched) {
      mg.ladderLook = 'dark-v2';
      mg.ladderFont = 'geist';
      applyLookFlags(mg, 'dark-v2');
    }
    mg.darkV2Seeded = true;
  }

  return s;
}

/**
 * The view consumers read: fixes what would break display and returns the
 * object itself when nothing needs fixing. Only changed sections are copied.
 */
export function repairSettingsView(settings: JsonObject): JsonObject {
  const mgIn = isPlainObject(settings.marketGlobal) ? settings.marketGlobal : undefined;
  const columnsIn = isPlainObject(settings.ladderColumns) ? settings.ladderColumns : undefined;
  let mg: JsonObject | undefined;
  const editMg = () => (mg ??= { ...mgIn });

  if (mgIn) {
    if (!isKnownLook(mgIn.ladderLook)) {
      const global = isPlainObject(settings.global) ? settings.global : {};
      const from = isPlainObject(mgIn.ladderLookFrom) ? mgIn.ladderLookFrom : currentLookFlags(global, mgIn);
      const look = lookFromFlags(from);
      const target = editMg();
      target.ladderLook = look;
      applyLookFlags(target, look);
    }
    if (normaliseFontId(mgIn.ladderFont) === '') editMg().ladderFont = 'system';
    const skin = mgIn.ladderSkin;
    if (isPlainObject(skin)) {
      const repaired = rebuildMap(skin, (entry) => skinColoursOf(entry, (slot) => SKIN_KEYS.has(slot)));
      if (!deepEqual(repaired, skin)) editMg().ladderSkin = repaired;
    }
  }

  let columns: JsonObject | undefined;
  const fonts = columnsIn?.font;
  if (columnsIn && isPlainObject(fonts)) {
    const kept = rebuildMap(fonts, (v) => (normaliseFontId(v) !== '' ? v : undefined));
    if (Object.keys(kept).length !== Object.keys(fonts).length) columns = { ...columnsIn, font: kept };
  }

  if (!mg && !columns) return settings;
  return { ...settings, ...(mg ? { marketGlobal: mg } : {}), ...(columns ? { ladderColumns: columns } : {}) };
}
