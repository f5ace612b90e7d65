// Readers for loose answer fields, shared by the fee, tier and reward models
// and the request builders: nothing here throws.

export type Bag = Record<string, unknown>;

/** A plain record (not a list), or undefined. */
export const bagOf = (value: unknown): Bag | undefined =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Bag) : undefined;

export const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** A finite number given as a number or numeric text; empty text and everything else is undefined. */
export function numberOf(value: unknown): number | undefined {
  if (typeof value === 'string' && value.trim() === '') return undefined;
  if (typeof value !== 'number' && typeof value !== 'string') return undefined;
  const n = Number(value);
  return Number.isFinite(n) ? n : undefined;
}
