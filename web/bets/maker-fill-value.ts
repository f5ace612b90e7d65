// The money a taker trade moved, from its maker orders' side: each maker's
// matched amount at its own price, and at 1 − price for makers on the other
// token of the pair. Only a complete, consistent set of makers gives a value.

type Bag = Record<string, unknown>;

const fieldsOf = (value: unknown): Bag | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Bag) : null;
const numberOf = (value: unknown): number =>
  typeof value === 'number' || (typeof value === 'string' && value.trim() !== '') ? Number(value) : Number.NaN;
const textOf = (value: unknown): string =>
  typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';

export function makerFillValue(trade: unknown): number | null {
  const fields = fieldsOf(trade);
  const makers = fields?.maker_orders;
  if (!fields || !Array.isArray(makers) || makers.length === 0) return null;
  const token = textOf(fields.asset_id).trim();
  const size = numberOf(fields.size);
  let matched = 0;
  let value = 0;
  for (const entry of makers as unknown[]) {
    const maker = fieldsOf(entry);
    const amount = numberOf(maker?.matched_amount);
    const price = numberOf(maker?.price);
    if (!(amount > 0) || !(price > 0 && price < 1)) return null;
    const otherToken = textOf(maker?.asset_id).trim();
    const paid = otherToken !== '' && otherToken !== token ? 1 - price : price;
    matched += amount;
    value += amount * paid;
  }
  if (!Number.isFinite(size) || Math.abs(matched - size) > Math.max(0.001, 0.01 * size)) return null;
  if (!(value > 0)) return null;
  return Math.round(value * 1e6) / 1e6;
}
