// The ladder layout: the ladder's look and behaviour settings as one named,
// grouped set, checked value by value, and exchanged as a small JSON file.
// An imported file is outside input: only known tokens map to known paths,
// every value is checked before it becomes a patch, and the size cap comes
// before parsing.

import {
  DEFAULT_LADDER_LOOK,
  DEFAULT_SETTINGS,
  isKnownLook,
  isPlainObject,
  isSkinColour,
  LADDER_LAYOUT_PATHS,
  normaliseFontId,
  resolveLookAlias,
  SKIN_KEYS,
  cryptoPriceViewOf,
  type JsonObject,
} from '../settings/defaults';
import { deepEqual, normaliseColumnList } from '../settings/normalize';
import { getAtPath, type SettingsChange } from '../settings/store';

export { cryptoPriceViewOf, normaliseColumnList };

export const LAYOUT_LIMITS = Object.freeze({
  rowHeight: { min: 10, max: 36, whole: true },
  width: { min: 1, max: 10, whole: true },
  gridWeight: { min: 0, max: 2, whole: false },
  flash: { min: 0.1, max: 1, whole: false },
  columnWidth: { min: 0.5, max: 2, whole: false },
  textSize: { min: 7, max: 28, whole: true },
  orderText: { min: 9, max: 20, whole: false },
});

type Limit = { min: number; max: number; whole: boolean };

type Kind =
  | { type: 'boolean' }
  | { type: 'look' }
  | { type: 'crypto' }
  | { type: 'skins' }
  | { type: 'number'; limit: Limit }
  | { type: 'font' }
  | { type: 'fontPerLook' }
  | { type: 'choice'; values: readonly string[] }
  | { type: 'columns' }
  | { type: 'perColumn'; value: 'width' | 'bold' | 'font' | 'textSize' }
  | { type: 'priceFormat' }
  | { type: 'ordersHalf' };

export interface LayoutItem {
  path: (typeof LADDER_LAYOUT_PATHS)[number];
  label: string;
  token: string;
  /** The two-letter key of the token in a ladder code. */
  short: string;
  kind: Kind;
}

/** An index entry with its group, as the designer's search lists it. */
export interface LayoutIndexEntry extends LayoutItem {
  group: string;
  groupLabel: string;
}

export interface LayoutGroup {
  id: string;
  label: string;
  items: readonly LayoutItem[];
}

const bool: Kind = { type: 'boolean' };
const number = (limit: Limit): Kind => ({ type: 'number', limit });
const item = (path: LayoutItem['path'], label: string, token: string, short: string, kind: Kind): LayoutItem => ({
  path,
  label,
  token,
  short,
  kind,
});

export const LADDER_LAYOUT_GROUPS: readonly LayoutGroup[] = Object.freeze([
  {
    id: 'look',
    label: 'Look',
    items: [
      item('marketGlobal.ladderLook', 'Theme', 'look.theme', 'th', { type: 'look' }),
      item('marketGlobal.invertedColorsInLadder', 'Back is red, Lay is blue', 'look.swapSides', 'ss', bool),
      item('marketGlobal.oldLadderNoBorder', 'Brighter cell borders', 'look.brightBorders', 'bb', bool),
      item('marketGlobal.ladderSkin', 'Your colours', 'look.colours', 'cl', { type: 'skins' }),
      item('crypto.priceView', 'Crypto prices', 'look.cryptoPrices', 'cp', { type: 'crypto' }),
    ],
  },
  {
    id: 'size',
    label: 'Size & fit',
    items: [
      item('marketGlobal.ladderRowHeight', 'Row height', 'size.rowHeight', 'rh', number(LAYOUT_LIMITS.rowHeight)),
      item('marketGlobal.ladderRowWidth', 'Ladder width', 'size.width', 'wd', number(LAYOUT_LIMITS.width)),
      item('marketGlobal.dynamicLadderWidth', 'Fill the window', 'size.fillWindow', 'fw', bool),
      item('marketGlobal.ladderFont', 'Font', 'size.font', 'fo', { type: 'font' }),
      item('marketGlobal.ladderFontByLook', 'Your fonts', 'size.fontPerLook', 'lf', { type: 'fontPerLook' }),
      item('marketGlobal.boldLadderCells', 'Bold all', 'size.boldAll', 'ba', bool),
    ],
  },
  {
    id: 'cells',
    label: 'Book',
    items: [
      item('marketGlobal.dataCellColouring', 'Shade cells by depth', 'cells.shadeByDepth', 'sd', bool),
      item('marketGlobal.justHighlight3BestPrices', 'Highlight 3 best', 'cells.highlightBest3', 'h3', bool),
      item('marketGlobal.ladderGridWeight', 'Grid lines', 'cells.gridLines', 'gl', number(LAYOUT_LIMITS.gridWeight)),
      item('marketGlobal.flashOnTrade', 'Flash on trade', 'cells.flashOnTrade', 'ft', bool),
      item('marketGlobal.flashOpacity', 'Flash strength', 'cells.flashOpacity', 'fy', number(LAYOUT_LIMITS.flash)),
      item(
        'marketGlobal.showExchangeStakeOnOrders',
        'Orders show value as stake',
        'cells.exchangeStakeOnOrders',
        'os',
        bool,
      ),
      item('marketGlobal.restingOrderColumn', 'Resting order shows on', 'cells.restingOrderOn', 'ro', {
        type: 'choice',
        values: ['price', 'traded'],
      }),
    ],
  },
  {
    id: 'columns',
    label: 'Columns',
    items: [
      item('ladderColumns.active', 'Which columns, in order', 'columns.order', 'co', { type: 'columns' }),
      item('ladderColumns.width', 'Column widths', 'columns.widths', 'cw', { type: 'perColumn', value: 'width' }),
      item('ladderColumns.bold', 'Per-column bold', 'columns.bold', 'cb', { type: 'perColumn', value: 'bold' }),
      item('ladderColumns.font', 'Per-column fonts', 'columns.fonts', 'cf', { type: 'perColumn', value: 'font' }),
      item('ladderColumns.fontSize', 'Per-column text sizes', 'columns.textSizes', 'cs', {
        type: 'perColumn',
        value: 'textSize',
      }),
    ],
  },
  {
    id: 'format',
    label: 'Format',
    items: [
      item('marketGlobal.invertedValuesInLadder', 'High odds at the top', 'format.highOddsTop', 'ho', bool),
      item('marketGlobal.tickView', 'Price steps', 'format.priceSteps', 'tv', {
        type: 'choice',
        values: ['standard', 'fullRange'],
      }),
      item('marketGlobal.force99TickLadder', 'Cents on quarter/half-cent markets', 'format.steps99', 's9', bool),
      item('marketGlobal.shortenNumbers', 'Shorten numbers', 'format.shortenNumbers', 'sn', bool),
      item('global.priceDisplayType', 'Price format', 'format.priceFormat', 'pf', { type: 'priceFormat' }),
      item('marketGlobal.pnlInPercentage', 'P&L as a %', 'format.pnlAsPercent', 'pp', bool),
    ],
  },
  {
    id: 'footer',
    label: 'Footer',
    items: [
      item('marketGlobal.showBetPanelOnLadder', 'Orders half', 'footer.orders', 'fr', { type: 'ordersHalf' }),
      item('marketGlobal.betPanelExpanded', 'Start with orders open', 'footer.ordersOpen', 'fp', bool),
      item('marketGlobal.betPanelSplit', 'Split back and lay orders', 'footer.splitOrders', 'fs', bool),
      item('marketGlobal.orderFontPx', 'Order text size', 'footer.orderTextPx', 'fz', number(LAYOUT_LIMITS.orderText)),
      item('marketGlobal.showChartOnLadder', 'Chart half', 'footer.chart', 'fc', bool),
      item('marketGlobal.openRunnerChartByDefault', 'Start with the chart open', 'footer.chartOpen', 'fk', bool),
    ],
  },
  {
    id: 'behaviour',
    label: 'Behaviour',
    items: [
      item('global.enableAutoScroll', 'Auto-Center ladder', 'behaviour.followPrice', 'bf', bool),
      item(
        'marketGlobal.centerLadderOnColumnClick',
        'Re-centre on a price click',
        'behaviour.recentreOnClick',
        'br',
        bool,
      ),
      item('marketGlobal.dragToReprice', 'Drag an order to move it', 'behaviour.dragReprice', 'bd', bool),
    ],
  },
]);

/** The 38 entries in index order, each with its group. */
export const LADDER_LAYOUT_INDEX: readonly LayoutIndexEntry[] = Object.freeze(
  LADDER_LAYOUT_GROUPS.flatMap((g) => g.items.map((i) => ({ ...i, group: g.id, groupLabel: g.label }))),
);
const ITEMS: readonly LayoutItem[] = LADDER_LAYOUT_INDEX;
const BY_TOKEN = new Map(ITEMS.map((i) => [i.token, i]));
const BY_SHORT = new Map(ITEMS.map((i) => [i.short, i]));
/** Layout (and code) order: index order, the theme and the crypto prices first in their section. */
const FIRST_IN_SECTION = new Set(['look.theme', 'look.cryptoPrices']);
const LAYOUT_ORDER: readonly LayoutItem[] = LADDER_LAYOUT_GROUPS.flatMap((g) => [
  ...g.items.filter((i) => FIRST_IN_SECTION.has(i.token)),
  ...g.items.filter((i) => !FIRST_IN_SECTION.has(i.token)),
]);
const GROUP_OF_PATH = new Map(LADDER_LAYOUT_GROUPS.flatMap((g) => g.items.map((i) => [i.path, g.label] as const)));
const ITEM_OF_PATH = new Map(ITEMS.map((i) => [i.path as string, i]));

// ---- file forms ---------------------------------------------------------------

const COLUMN_TO_FILE: Readonly<Record<string, string>> = { sell: 'lay', center: 'price', buy: 'back' };
const COLUMN_FROM_FILE: Readonly<Record<string, string>> = { lay: 'sell', price: 'center', back: 'buy' };
const COLUMN_KEYS = new Set(['history', 'pnl', 'sell', 'center', 'buy', 'traded']);

const COLOUR_FRIENDLY: Readonly<Record<string, string>> = Object.freeze({
  layCell: 'lay.filled',
  layEmpty: 'lay.empty',
  layBase: 'lay.background',
  layBar: 'lay.bar',
  layCellText: 'lay.number',
  backCell: 'back.filled',
  backEmpty: 'back.empty',
  backBase: 'back.background',
  backBar: 'back.bar',
  backCellText: 'back.number',
  centerBg: 'price.background',
  centerText: 'price.text',
  lastTradedBg: 'price.lastTraded',
  lastTradedText: 'price.lastTradedText',
  tradedFlash: 'price.flash',
  tradedFlashText: 'price.flashText',
  pnlPos: 'pnl.profit',
  pnlNeg: 'pnl.loss',
  tradedBar: 'traded.bar',
  histNeutral: 'history.flat',
  headerBg: 'header.background',
  layWom: 'header.layShare',
  backWom: 'header.backShare',
  bg: 'ladder.background',
  cellBorder: 'ladder.gridLines',
  text: 'ladder.text',
  cellText: 'ladder.number',
  hoverOutline: 'ladder.hover',
});
const COLOUR_FROM_FILE: Readonly<Record<string, string>> = Object.freeze(
  Object.fromEntries(Object.entries(COLOUR_FRIENDLY).map(([k, v]) => [v, k])),
);

const PRICE_TO_FILE: Readonly<Record<string, string>> = { impliedOdds: 'odds', percentage: 'percent' };
const PRICE_FROM_FILE: Readonly<Record<string, string>> = {
  odds: 'impliedOdds',
  cents: 'cents',
  percent: 'percentage',
  probability: 'probability',
};

const rename = (map: Readonly<Record<string, string>>, key: string): string =>
  Object.hasOwn(map, key) ? (map[key] as string) : key;

function mapKeys(value: unknown, keyOf: (key: string) => string): JsonObject {
  const out: JsonObject = {};
  if (isPlainObject(value))
    for (const [k, v] of Object.entries(value)) {
      const key = keyOf(k);
      if (key !== '__proto__') out[key] = v;
    }
  return out;
}

function toFileForm(kind: Kind, value: unknown): unknown {
  switch (kind.type) {
    case 'columns':
      return Array.isArray(value) ? value.map((k) => rename(COLUMN_TO_FILE, String(k))) : value;
    case 'perColumn':
      return mapKeys(value, (k) => rename(COLUMN_TO_FILE, k));
    case 'skins': {
      const out: JsonObject = {};
      if (isPlainObject(value))
        for (const [look, colours] of Object.entries(value))
          out[look] = mapKeys(colours, (k) => rename(COLOUR_FRIENDLY, k));
      return out;
    }
    case 'priceFormat':
      return rename(PRICE_TO_FILE, String(value));
    case 'ordersHalf':
      return Boolean(value);
    default:
      return isPlainObject(value) || Array.isArray(value) ? structuredClone(value) : value;
  }
}

// ---- value rules (settings form) --------------------------------------------------

const REFUSED = Symbol('refused');
/** A valid value that clears its entry ("" for a font per look). */
const NO_ENTRY = Symbol('no entry');
type Checked = unknown | typeof REFUSED;

function checkNumber(value: unknown, limit: Limit): Checked {
  if (typeof value !== 'number' || !Number.isFinite(value)) return REFUSED;
  const clamped = Math.min(limit.max, Math.max(limit.min, value));
  return limit.whole ? Math.round(clamped) : clamped;
}

/** A look's key in a per-look map; an alias only when the look itself is not also present. */
function perLook(map: JsonObject, keep: (value: unknown) => Checked): JsonObject | typeof REFUSED {
  const out: JsonObject = {};
  let valid = 0;
  const entries = Object.entries(map);
  for (const [key, value] of entries) {
    const look = resolveLookAlias(key);
    if (!isKnownLook(look)) continue;
    if (look !== key && Object.hasOwn(map, look)) continue;
    const kept = keep(value);
    if (kept === REFUSED) continue;
    valid += 1;
    if (kept !== NO_ENTRY) out[look] = kept;
  }
  return entries.length > 0 && valid === 0 ? REFUSED : out;
}

function checkPerColumn(value: unknown, rule: 'width' | 'bold' | 'font' | 'textSize'): Checked {
  if (!isPlainObject(value)) return REFUSED;
  const out: JsonObject = {};
  let valid = 0;
  for (const [raw, v] of Object.entries(value)) {
    const key = raw === 'lay' ? 'sell' : raw === 'back' ? 'buy' : raw;
    if (!COLUMN_KEYS.has(key)) continue;
    let kept: Checked = REFUSED;
    let isDefault = false;
    if (rule === 'width') {
      kept = checkNumber(v, LAYOUT_LIMITS.columnWidth);
      isDefault = kept === 1;
    } else if (rule === 'textSize') {
      isDefault = v === 0;
      kept = isDefault ? 0 : checkNumber(v, LAYOUT_LIMITS.textSize);
    } else if (rule === 'bold') {
      kept = typeof v === 'boolean' ? v : REFUSED;
    } else {
      isDefault = v === '';
      kept = isDefault ? '' : normaliseFontId(v) || REFUSED;
    }
    if (kept === REFUSED) continue;
    valid += 1;
    if (!isDefault) out[key] = kept;
  }
  return Object.keys(value).length > 0 && valid === 0 ? REFUSED : out;
}

function checkValue(kind: Kind, value: unknown): Checked {
  switch (kind.type) {
    case 'boolean':
      return typeof value === 'boolean' ? value : REFUSED;
    case 'look': {
      const look = resolveLookAlias(value);
      return isKnownLook(look) ? look : REFUSED;
    }
    case 'crypto':
      return value === 'cents' || value === 'standard' ? value : REFUSED;
    case 'number':
      return checkNumber(value, kind.limit);
    case 'font':
      return normaliseFontId(value) || REFUSED;
    case 'fontPerLook':
      return isPlainObject(value)
        ? perLook(value, (v) => (v === '' ? NO_ENTRY : normaliseFontId(v) || REFUSED))
        : REFUSED;
    case 'skins':
      return isPlainObject(value)
        ? perLook(value, (colours) => {
            if (!isPlainObject(colours)) return REFUSED;
            const kept: JsonObject = {};
            for (const [slot, colour] of Object.entries(colours))
              if (SKIN_KEYS.has(slot) && isSkinColour(colour)) kept[slot] = colour;
            return Object.keys(kept).length > 0 ? kept : REFUSED;
          })
        : REFUSED;
    case 'choice':
      return typeof value === 'string' && kind.values.includes(value) ? value : REFUSED;
    case 'priceFormat':
      return typeof value === 'string' && Object.values(PRICE_FROM_FILE).includes(value) ? value : REFUSED;
    case 'ordersHalf':
      return typeof value === 'boolean' ? value : REFUSED;
    case 'columns': {
      if (!Array.isArray(value) || !value.every((k) => typeof k === 'string')) return REFUSED;
      const keys: string[] = [];
      for (const raw of value as string[]) {
        const key = raw === 'lay' ? 'sell' : raw === 'back' ? 'buy' : raw;
        if (COLUMN_KEYS.has(key) && !keys.includes(key)) keys.push(key);
      }
      // An import that names no known column is refused; repairing stored
      // settings (normaliseColumnList alone) still falls back to the default.
      return keys.length === 0 ? REFUSED : normaliseColumnList(keys);
    }
    case 'perColumn':
      return checkPerColumn(value, kind.value);
  }
}

function fromFileForm(kind: Kind, value: unknown): unknown {
  switch (kind.type) {
    case 'columns':
      return Array.isArray(value) ? value.map((k) => (typeof k === 'string' ? rename(COLUMN_FROM_FILE, k) : k)) : value;
    case 'perColumn':
      return isPlainObject(value) ? mapKeys(value, (k) => rename(COLUMN_FROM_FILE, k)) : value;
    case 'skins': {
      if (!isPlainObject(value)) return value;
      const out: JsonObject = {};
      for (const [look, colours] of Object.entries(value))
        out[look] = isPlainObject(colours) ? mapKeys(colours, (k) => rename(COLOUR_FROM_FILE, k)) : colours;
      return out;
    }
    case 'priceFormat':
      return typeof value === 'string' && Object.hasOwn(PRICE_FROM_FILE, value) ? PRICE_FROM_FILE[value] : REFUSED;
    default:
      return value;
  }
}

// ---- documents ------------------------------------------------------------------

export interface LadderLayoutDocument {
  zentavrill: 'ladder-layout';
  version: 1;
  app: string;
  saved: string;
  layout: LadderLayout;
}

const isoDate = (now: Date | number) => new Date(now).toISOString().slice(0, 10);

const currentOrDefault = (settings: unknown, path: string): unknown => {
  const current = getAtPath(settings, path);
  return current !== undefined ? current : getAtPath(DEFAULT_SETTINGS, path);
};

export type LadderLayout = Record<string, JsonObject>;

/** Every token's value in layout form; an absent setting reads as its default. */
export function layoutFromSettings(settings: unknown): LadderLayout {
  const layout: LadderLayout = {};
  for (const { path, token, kind } of LAYOUT_ORDER) {
    const [group, name] = token.split('.') as [string, string];
    let value: unknown;
    if (kind.type === 'look') {
      const look = getAtPath(settings, path);
      value = isKnownLook(look) ? look : DEFAULT_LADDER_LOOK;
    } else if (kind.type === 'crypto') {
      value = cryptoPriceViewOf(settings);
    } else {
      value = toFileForm(kind, currentOrDefault(settings, path));
    }
    (layout[group] ??= {})[name] = value;
  }
  return layout;
}

export function buildLayoutDocument(
  settings: unknown,
  { app, now = Date.now() }: { app?: string; now?: Date | number } = {},
): LadderLayoutDocument {
  return {
    zentavrill: 'ladder-layout',
    version: 1,
    app: app ?? '',
    saved: isoDate(now),
    layout: layoutFromSettings(settings),
  };
}

export const layoutDocumentText = (doc: LadderLayoutDocument): string => `${JSON.stringify(doc, null, 2)}\n`;

export function layoutFileName(
  doc: Partial<LadderLayoutDocument> | null | undefined,
  { now = Date.now() } = {},
): string {
  const saved = typeof doc?.saved === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(doc.saved) ? doc.saved : isoDate(now);
  return `zentavrill-ladder-${saved}.json`;
}

export interface LayoutPatch {
  path: string;
  value: unknown;
}

export interface IgnoredToken {
  token: string;
  why: string;
}

const NOT_LAYOUT = 'not part of a ladder layout';

export function layoutPatchesFromTokens(layout: unknown): { patches: LayoutPatch[]; ignored: IgnoredToken[] } {
  const patches: LayoutPatch[] = [];
  const ignored: IgnoredToken[] = [];
  if (!isPlainObject(layout)) return { patches, ignored };
  for (const [group, names] of Object.entries(layout)) {
    if (!isPlainObject(names)) {
      ignored.push({ token: group, why: NOT_LAYOUT });
      continue;
    }
    for (const [name, raw] of Object.entries(names)) {
      const token = `${group}.${name}`;
      const found = BY_TOKEN.get(token);
      if (!found) {
        ignored.push({ token, why: NOT_LAYOUT });
        continue;
      }
      const value = checkValue(found.kind, fromFileForm(found.kind, raw));
      if (value === REFUSED) {
        ignored.push({ token, why: `${found.label} — not a value this build can use` });
        continue;
      }
      patches.push({ path: found.path, value });
      if (found.kind.type === 'crypto') patches.push({ path: 'crypto.priceViewChosen', value: true });
    }
  }
  return { patches, ignored };
}

export const MAX_LAYOUT_TEXT = 262_144;

export const LAYOUT_ERRORS = Object.freeze({
  tooBig: 'That file is far too big to be a ladder layout.',
  notJson: 'That is not a layout file — it is not valid JSON.',
  notObject: 'That is not a layout file.',
  notOurs: 'That file is not a Zentavrill ladder layout.',
  noVersion: 'That is not a layout file — it does not say which version it is.',
  newer: 'That layout was saved by a newer version of Zentavrill.',
  noSettings: 'That layout file carries no settings.',
  nothingUsable: 'That layout file carries nothing this build can apply.',
});

export type ParsedLayout =
  | { ok: true; doc: JsonObject; patches: LayoutPatch[]; ignored: IgnoredToken[] }
  | { ok: false; error: string; ignored?: IgnoredToken[] };

export function parseLayoutDocument(text: unknown): ParsedLayout {
  const source = typeof text === 'string' ? text : '';
  if (source.length > MAX_LAYOUT_TEXT) return { ok: false, error: LAYOUT_ERRORS.tooBig };
  let doc: unknown;
  try {
    doc = JSON.parse(source);
  } catch {
    return { ok: false, error: LAYOUT_ERRORS.notJson };
  }
  if (!isPlainObject(doc)) return { ok: false, error: LAYOUT_ERRORS.notObject };
  if (doc.zentavrill !== 'ladder-layout') return { ok: false, error: LAYOUT_ERRORS.notOurs };
  const version = doc.version;
  if (typeof version !== 'number' || !Number.isInteger(version) || version < 1)
    return { ok: false, error: LAYOUT_ERRORS.noVersion };
  if (version > 1) return { ok: false, error: LAYOUT_ERRORS.newer };
  if (!isPlainObject(doc.layout)) return { ok: false, error: LAYOUT_ERRORS.noSettings };
  const { patches, ignored } = layoutPatchesFromTokens(doc.layout);
  if (patches.length === 0) return { ok: false, error: LAYOUT_ERRORS.nothingUsable, ignored };
  return { ok: true, doc, patches, ignored };
}

// ---- the shared ladder code ----------------------------------------------------------
//
// One line: "ZV1-", base64url (no padding) of the JSON of {short key: layout
// value} for every token that differs from the shipped layout, ".", and a
// four-character check of the body. Codes come from other people: the length
// cap comes first, nothing here throws, and only keys found in the index
// become tokens.

export const MAX_LADDER_CODE_TEXT = 16_384;
const CODE_PREFIX = 'ZV1-';

export const LADDER_CODE_ERRORS = Object.freeze({
  tooLong: 'That code is far too long to be a ladder layout.',
  newer: 'That code was made by a newer version of Zentavrill.',
  notCode: 'That does not look like a ladder code.',
  incomplete: 'That code looks incomplete — copy the whole line and try again.',
  unreadable: 'That code could not be read — copy the whole line and try again.',
  noSettings: 'That code carries no settings.',
  nothingUsable: 'That code carries nothing this build can apply.',
});

/** FNV-1a 32 over the UTF-16 code units, base 36, at least four characters, the last four kept. */
function codeCheck(body: string): string {
  let hash = 2166136261;
  for (let i = 0; i < body.length; i += 1) hash = Math.imul(hash ^ body.charCodeAt(i), 16777619) >>> 0;
  return hash.toString(36).padStart(4, '0').slice(-4);
}

function base64UrlOfText(text: string): string {
  let binary = '';
  for (const byte of new TextEncoder().encode(text)) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** The text of a base64url body, or undefined when it is not base64url or not UTF-8. */
function textOfBase64Url(body: string): string | undefined {
  if (!/^[A-Za-z0-9_-]*$/.test(body) || body.length % 4 === 1) return undefined;
  try {
    const binary = atob(body.replace(/-/g, '+').replace(/_/g, '/'));
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return undefined;
  }
}

let shippedLayout: LadderLayout | undefined;

export function encodeLadderCode(settings: unknown): { code: string; changed: number } {
  shippedLayout ??= layoutFromSettings(DEFAULT_SETTINGS);
  const layout = layoutFromSettings(settings);
  const carried: JsonObject = {};
  let changed = 0;
  for (const { token, short } of LAYOUT_ORDER) {
    const [section, name] = token.split('.') as [string, string];
    const value = layout[section]?.[name];
    if (deepEqual(value, shippedLayout[section]?.[name])) continue;
    carried[short] = value;
    changed += 1;
  }
  const body = base64UrlOfText(JSON.stringify(carried));
  return { code: `${CODE_PREFIX}${body}.${codeCheck(body)}`, changed };
}

export const isLadderCodeText = (text: unknown): boolean => typeof text === 'string' && text.trim().startsWith('ZV');

export type DecodedLadderCode =
  | { ok: true; patches: LayoutPatch[]; ignored: IgnoredToken[] }
  | { ok: false; error: string; ignored?: IgnoredToken[] };

export function decodeLadderCode(text: unknown): DecodedLadderCode {
  const source = typeof text === 'string' ? text.trim() : '';
  const fail = (error: string): DecodedLadderCode => ({ ok: false, error });
  if (source.length > MAX_LADDER_CODE_TEXT) return fail(LADDER_CODE_ERRORS.tooLong);
  if (!source.startsWith(CODE_PREFIX))
    return fail(source.startsWith('ZV') ? LADDER_CODE_ERRORS.newer : LADDER_CODE_ERRORS.notCode);
  const rest = source.slice(CODE_PREFIX.length);
  const dot = rest.lastIndexOf('.');
  if (dot < 1) return fail(LADDER_CODE_ERRORS.incomplete);
  const body = rest.slice(0, dot);
  if (rest.slice(dot + 1) !== codeCheck(body)) return fail(LADDER_CODE_ERRORS.incomplete);
  const json = textOfBase64Url(body);
  if (json === undefined) return fail(LADDER_CODE_ERRORS.unreadable);
  let carried: unknown;
  try {
    carried = JSON.parse(json);
  } catch {
    return fail(LADDER_CODE_ERRORS.unreadable);
  }
  if (!isPlainObject(carried)) return fail(LADDER_CODE_ERRORS.noSettings);
  // Fresh objects keyed only by the index's own sections and names.
  const layout: LadderLayout = {};
  for (const [short, value] of Object.entries(carried)) {
    const found = BY_SHORT.get(short);
    if (!found) continue;
    const [section, name] = found.token.split('.') as [string, string];
    (layout[section] ??= {})[name] = value;
  }
  const { patches, ignored } = layoutPatchesFromTokens(layout);
  if (patches.length === 0) return { ok: false, error: LADDER_CODE_ERRORS.nothingUsable, ignored };
  return { ok: true, patches, ignored };
}

export function defaultLayoutPatches(): LayoutPatch[] {
  return ITEMS.map(({ path }) => ({ path, value: structuredClone(getAtPath(DEFAULT_SETTINGS, path)) }));
}

const comparable = (path: string, value: unknown): unknown =>
  ITEM_OF_PATH.get(path)?.kind.type === 'ordersHalf' ? Boolean(value) : value;

const differs = (path: string, a: unknown, b: unknown): boolean => !deepEqual(comparable(path, a), comparable(path, b));

export interface LayoutSummary {
  total: number;
  groups: { label: string; items: string[] }[];
}

export function summariseLayoutPatches(patches: readonly LayoutPatch[], settings: unknown): LayoutSummary {
  const groups = new Map<string, string[]>();
  let total = 0;
  for (const { path, value } of patches) {
    const found = ITEM_OF_PATH.get(path);
    if (!found || !differs(path, value, currentOrDefault(settings, path))) continue;
    total += 1;
    const label = GROUP_OF_PATH.get(found.path) as string;
    if (!groups.has(label)) groups.set(label, []);
    groups.get(label)?.push(found.label);
  }
  return { total, groups: [...groups].map(([label, items]) => ({ label, items })) };
}

export function changedLayoutPaths(settings: unknown): string[] {
  return ITEMS.filter(({ path }) =>
    differs(path, currentOrDefault(settings, path), getAtPath(DEFAULT_SETTINGS, path)),
  ).map(({ path }) => path);
}

/** The one write that applies an import or a reset. */
export const layoutSettingsChanges = (patches: readonly LayoutPatch[]): SettingsChange[] =>
  patches.map(({ path, value }) => ({ path, value }));

// ---- column editing ---------------------------------------------------------------

export function moveColumn(list: readonly string[], key: string, target: string): string[] {
  const from = list.indexOf(key);
  const to = list.indexOf(target);
  if (from < 0 || to < 0 || key === target) return [...list];
  const out = list.filter((k) => k !== key);
  out.splice(to, 0, key);
  return out;
}

export function insertColumn(list: readonly string[], key: string, order: readonly string[]): string[] {
  if (list.includes(key)) return [...list];
  const later = order.slice(order.indexOf(key) + 1);
  const at = list.findIndex((k) => later.includes(k));
  const out = [...list];
  out.splice(at < 0 ? out.length : at, 0, key);
  return out;
}

export const removeColumn = (list: readonly string[], key: string): string[] => list.filter((k) => k !== key);

/** The column under x, from columns laid out left to right. */
export function columnAtX<T extends { x: number; width: number }>(columns: readonly T[], x: number): T | undefined {
  return columns.find((c) => x >= c.x && x < c.x + c.width);
}
