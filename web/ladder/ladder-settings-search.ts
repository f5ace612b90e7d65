// Finding a ladder setting by what people type: its label, its group, English
// or Portuguese words for it, with small typing errors forgiven. Pure and
// total: any string gives a list, never an exception.

import en from '../locales/en.json';
import es from '../locales/es.json';
import it from '../locales/it.json';
import pt from '../locales/pt.json';
import { LADDER_LAYOUT_INDEX } from './ladder-layout';
import {
  ENGLISH_KEYWORDS,
  FORMER_NAMES,
  PORTUGUESE_GROUP_WORDS,
  PORTUGUESE_KEYWORDS,
  TRANSLATED_KEYS,
} from './ladder-settings-keywords';

export const MAX_SEARCH_QUERY = 64;

export interface LadderSettingHit {
  path: string;
  label: string;
  group: string;
  groupLabel: string;
  score: number;
}

interface SearchEntry {
  path: string;
  label: string;
  group: string;
  groupLabel: string;
  normalLabel: string;
  compactLabel: string;
  haystack: string;
  compactHaystack: string;
  formerNames: readonly string[];
  words: readonly string[];
}

/** Accents and case removed, every run of other characters one space. */
export function normaliseSearchText(text: string): string {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, ' ')
    .trim();
}

const BUNDLES: readonly unknown[] = [en, pt, it, es];

function textAt(bundle: unknown, key: string): string | undefined {
  let node = bundle;
  for (const part of key.split('.')) {
    if (typeof node !== 'object' || node === null || !Object.hasOwn(node, part)) return undefined;
    node = (node as Record<string, unknown>)[part];
  }
  return typeof node === 'string' ? node : undefined;
}

const own = (table: Readonly<Record<string, readonly string[]>>, key: string): readonly string[] =>
  Object.hasOwn(table, key) ? (table[key] ?? []) : [];

function buildEntry({ path, label, group, groupLabel }: (typeof LADDER_LAYOUT_INDEX)[number]): SearchEntry {
  const keywords = [...own(ENGLISH_KEYWORDS, path), ...own(PORTUGUESE_KEYWORDS, path)].map(normaliseSearchText);
  const translations = own(TRANSLATED_KEYS, path).flatMap((key) =>
    BUNDLES.map((bundle) => textAt(bundle, key)).filter((t): t is string => t !== undefined),
  );
  const normalLabel = normaliseSearchText(label);
  const haystack = [normalLabel, groupLabel, ...own(PORTUGUESE_GROUP_WORDS, group), ...keywords, ...translations]
    .map(normaliseSearchText)
    .filter((t) => t !== '')
    .join(' ');
  const words = [...new Set([normalLabel, ...keywords].flatMap((t) => t.split(' ')).filter((w) => w.length > 2))];
  return {
    path,
    label,
    group,
    groupLabel,
    normalLabel,
    compactLabel: normalLabel.replaceAll(' ', ''),
    haystack,
    compactHaystack: haystack.replaceAll(' ', ''),
    formerNames: own(FORMER_NAMES, path).map(normaliseSearchText),
    words,
  };
}

let entries: readonly SearchEntry[] | undefined;

/** Whether the letters of `needle` appear in order in `text`. */
function inOrder(needle: string, text: string): boolean {
  let at = 0;
  for (const ch of needle) {
    at = text.indexOf(ch, at);
    if (at < 0) return false;
    at += 1;
  }
  return true;
}

/** Insertions, deletions, substitutions and swaps of neighbours, each costing 1. */
export function editDistance(a: string, b: string): number {
  let before: number[] = [];
  let previous = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i += 1) {
    const current = [i];
    for (let j = 1; j <= b.length; j += 1) {
      const cost = a[i - 1] === b[j - 1] ? 0 : 1;
      let best = Math.min(
        (previous[j] as number) + 1,
        (current[j - 1] as number) + 1,
        (previous[j - 1] as number) + cost,
      );
      if (i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1])
        best = Math.min(best, (before[j - 2] as number) + 1);
      current.push(best);
    }
    before = previous;
    previous = current;
  }
  return previous[b.length] as number;
}

/** The smallest allowed distance from `word` to one of `words`, or undefined. */
function fuzzyDistance(word: string, words: readonly string[]): number | undefined {
  if (word.length <= 3) return undefined;
  const allowance = word.length <= 5 ? 1 : 2;
  let best: number | undefined;
  for (const candidate of words) {
    if (Math.abs(candidate.length - word.length) > allowance) continue;
    const distance = editDistance(word, candidate);
    if (distance <= allowance && (best === undefined || distance < best)) best = distance;
  }
  return best;
}

function scoreOf(entry: SearchEntry, query: string, queryWords: readonly string[]): number {
  if (entry.normalLabel.startsWith(query)) return 1000;
  const inLabel = entry.normalLabel.indexOf(query);
  if (inLabel >= 0) return 900 - inLabel;
  const inHaystack = entry.haystack.indexOf(query);
  if (inHaystack >= 0) return 700 - Math.min(inHaystack, 99);
  if (
    queryWords.length >= 2 &&
    queryWords.every((w) => entry.haystack.includes(w) || entry.formerNames.some((name) => name.includes(w)))
  )
    return 600;
  const compact = queryWords.join('');
  if (compact.length < 3) return 0;
  if (inOrder(compact, entry.compactLabel)) return 400;
  let total = 0;
  for (const word of queryWords) {
    const distance = fuzzyDistance(word, entry.words);
    if (distance === undefined) {
      total = -1;
      break;
    }
    total += distance;
  }
  if (total >= 0) return 200 - 10 * total;
  return inOrder(compact, entry.compactHaystack) ? 100 : 0;
}

const collator = new Intl.Collator('en');

export function searchLadderSettings(query: unknown, { limit = 8 }: { limit?: number } = {}): LadderSettingHit[] {
  if (typeof query !== 'string' || query.length > MAX_SEARCH_QUERY) return [];
  const normal = normaliseSearchText(query);
  if (normal === '') return [];
  const words = normal.split(' ');
  entries ??= LADDER_LAYOUT_INDEX.map(buildEntry);
  return entries
    .map((e) => ({
      path: e.path,
      label: e.label,
      group: e.group,
      groupLabel: e.groupLabel,
      score: scoreOf(e, normal, words),
    }))
    .filter((hit) => hit.score > 0)
    .sort((a, b) => b.score - a.score || collator.compare(a.label, b.label))
    .slice(0, Math.max(0, limit));
}
