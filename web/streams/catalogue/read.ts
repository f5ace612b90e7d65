// Readers for the loose fields of gamma records: nothing here throws, and a
// field that cannot be read counts as empty.

export type Fields = Record<string, unknown>;

export function fieldsOf(value: unknown): Fields | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : null;
}

export function isPlainObject(value: unknown): value is Fields {
  if (fieldsOf(value) === null) return false;
  const proto: unknown = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/** An event payload, which comes as an object or as its JSON text; null for anything else. */
export function payloadObject(payload: unknown): Fields | null {
  if (typeof payload === 'string') {
    try {
      return fieldsOf(JSON.parse(payload));
    } catch {
      return null;
    }
  }
  return fieldsOf(payload);
}

/** Text of a scalar; empty for a missing value or an object. */
export function textOf(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint') {
    return String(value);
  }
  return '';
}

export function present(value: unknown): boolean {
  return value !== null && value !== undefined && value !== '';
}

/** The first present value, or undefined. */
export function firstPresent(...values: unknown[]): unknown {
  return values.find(present);
}

/** A number or numeric text as a finite number; NaN for anything else. */
export function numberOf(value: unknown): number {
  const n =
    typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : Number.NaN;
}

/** A number, or 0 when the value is not a finite number. */
export function amountOf(value: unknown): number {
  const n = numberOf(value);
  return Number.isNaN(n) ? 0 : n;
}

/** An array, or the JSON text of one; anything else is empty. */
export function parseList(value: unknown): unknown[] {
  if (Array.isArray(value)) return value;
  if (typeof value !== 'string') return [];
  try {
    const parsed: unknown = JSON.parse(value);
    return Array.isArray(parsed) ? parsed : [];
  } catch {
    return [];
  }
}

export function uniqueTexts(values: readonly unknown[]): string[] {
  const seen = new Set<string>();
  for (const value of values) {
    const text = textOf(value);
    if (text !== '') seen.add(text);
  }
  return [...seen];
}

/** `conditionId`, else `market`, else `id`, as text; empty when none. */
export function conditionIdOf(market: unknown): string {
  const fields = fieldsOf(market);
  if (!fields) return '';
  return textOf(firstPresent(fields.conditionId, fields.market, fields.id)).trim();
}

/** `clobTokenIds` then `tokenIds`, as texts, empties dropped, first of duplicates kept. */
export function tokenListOf(market: unknown): string[] {
  const fields = fieldsOf(market);
  if (!fields) return [];
  return uniqueTexts([...parseList(fields.clobTokenIds), ...parseList(fields.tokenIds)]);
}

/** The parsed outcomes, trimmed, empties dropped. */
export function outcomesOf(market: unknown): string[] {
  return parseList(fieldsOf(market)?.outcomes)
    .map((outcome) => textOf(outcome).trim())
    .filter((outcome) => outcome !== '');
}

export function isYesNo(outcomes: readonly string[]): boolean {
  return outcomes.length === 2 && outcomes.every((outcome) => ['yes', 'no'].includes(outcome.trim().toLowerCase()));
}

/** Index of the "yes" outcome, 0 when there is none. */
export function yesIndexOf(market: unknown): number {
  const at = parseList(fieldsOf(market)?.outcomes).findIndex(
    (outcome) => textOf(outcome).trim().toLowerCase() === 'yes',
  );
  return at < 0 ? 0 : at;
}

export function marketsOf(event: unknown): Fields[] {
  const markets = fieldsOf(event)?.markets;
  if (!Array.isArray(markets)) return [];
  return markets.map(fieldsOf).filter((market): market is Fields => market !== null);
}

export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}
