// Reading the loose records the order road is handed (bet records, exchange
// answers, store markets): a field as an object, an id or a number, texts
// and numbers alike, and the first of several names that is present.

export type Bag = Record<string, unknown>;

export const bagOf = (v: unknown): Bag | undefined => (typeof v === 'object' && v !== null ? (v as Bag) : undefined);

/** A trimmed text, or a finite number as text; anything else is empty. */
export const idText = (v: unknown): string =>
  typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '';

/** A finite number, from a number or a numeric text. */
export const numberOf = (v: unknown): number | undefined => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : undefined;
};

export const firstNumber = (bag: Bag, keys: readonly string[]): number | undefined =>
  keys.map((k) => numberOf(bag[k])).find((n) => n !== undefined);

export const firstText = (bag: Bag, keys: readonly string[]): string =>
  keys.map((k) => idText(bag[k])).find((t) => t !== '') ?? '';
