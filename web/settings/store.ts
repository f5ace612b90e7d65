// Applying writes to the settings object. A write always starts from the
// latest stored object (the caller passes it in from a functional update),
// so two windows writing in turn never lose each other's changes.

import { DEFAULT_SETTINGS, isPlainObject, type JsonObject } from './defaults';
import { fillSettingsDefaults, normalizeSettings, type NormalizeContext } from './normalize';

export interface SettingsChange {
  path: string;
  value?: unknown;
  toggle?: boolean;
}

/** Older names that writes may still use; only whole paths are renamed. */
const PATH_RENAMES: Readonly<Record<string, string>> = Object.freeze({
  'global.oddsDisplayType': 'global.priceDisplayType',
  'marketGlobal.horizontalReverseBackAndLay': 'marketGlobal.horizontalReverseBuyAndSell',
  'shortcuts.cancelBackUnmatchedBets': 'shortcuts.cancelBuyUnmatchedBets',
  'shortcuts.cancelLayUnmatchedBets': 'shortcuts.cancelSellUnmatchedBets',
});

/** Records that normalisation keeps as one: a field written on the second lands on the first. */
const SHARED_RECORD_PREFIXES: ReadonlyArray<readonly [string, string]> = [
  ['shortcuts.cancelBackUnmatchedBets.', 'shortcuts.cancelBuyUnmatchedBets.'],
  ['shortcuts.cancelLayUnmatchedBets.', 'shortcuts.cancelSellUnmatchedBets.'],
];

const FORBIDDEN_SEGMENTS = new Set(['__proto__', 'prototype', 'constructor']);

export function renameSettingsPath(path: string): string {
  const renamed = PATH_RENAMES[path];
  if (renamed !== undefined && Object.hasOwn(PATH_RENAMES, path)) return renamed;
  for (const [from, to] of SHARED_RECORD_PREFIXES) {
    if (path.startsWith(from)) return to + path.slice(from.length);
  }
  return path;
}

function pathSegments(path: string): string[] | null {
  const segments = path.split('.');
  if (segments.some((s) => s === '' || FORBIDDEN_SEGMENTS.has(s))) return null;
  return segments;
}

export function getAtPath(root: unknown, path: string): unknown {
  const segments = pathSegments(path);
  if (!segments) return undefined;
  let node = root;
  for (const segment of segments) {
    if (!isPlainObject(node) || !Object.hasOwn(node, segment)) return undefined;
    node = node[segment];
  }
  return node;
}

/**
 * Sets `value` at a dotted path of `root` in place, creating (or replacing
 * non-object) intermediate nodes. Refuses paths that could reach a prototype.
 */
export function setAtPath(root: JsonObject, path: string, value: unknown): boolean {
  const segments = pathSegments(path);
  if (!segments) return false;
  const last = segments.pop() as string;
  let node = root;
  for (const segment of segments) {
    const next = node[segment];
    node = isPlainObject(next) ? next : (node[segment] = {});
  }
  node[last] = value;
  return true;
}

const mapValue = (path: string, value: unknown) =>
  path === 'global.priceDisplayType' && value === 'decimal' ? 'impliedOdds' : value;

/** The stored object after applying `changes`, in order, to the latest stored object. */
export function applySettingsChanges(
  latest: unknown,
  changes: readonly SettingsChange[],
  context: NormalizeContext,
): JsonObject {
  const merged = { ...DEFAULT_SETTINGS, ...(isPlainObject(latest) ? latest : {}) };
  const working = normalizeSettings(structuredClone(merged), context);
  for (const change of changes) {
    const path = renameSettingsPath(change.path);
    const value = change.toggle === true ? !getAtPath(working, path) : mapValue(path, change.value);
    setAtPath(working, path, value);
  }
  return normalizeSettings(working, context);
}

/** The stored object with keys of newer versions filled in and all migrations run. */
export function completeSettings(state: unknown, context: NormalizeContext): JsonObject {
  return normalizeSettings(
    fillSettingsDefaults(DEFAULT_SETTINGS as unknown as JsonObject, normalizeSettings(state, context)),
    context,
  );
}

/** True when the stored text would change after completion; compares texts, so key order counts. */
export function settingsNeedCompletion(state: unknown, context: NormalizeContext): boolean {
  return JSON.stringify(completeSettings(state, context)) !== JSON.stringify(state);
}
