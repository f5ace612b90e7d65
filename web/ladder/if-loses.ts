// What a ladder shows as the market's profit and loss if its runner loses.

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null => (typeof v === 'object' && v !== null ? (v as Fields) : null);
const finite = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const positive = (v: unknown): number => Math.max(0, finite(v) ?? 0);

// P&L figures are cents; two runners a rounding apart still agree.
const SAME_OUTCOME_TOLERANCE = 0.005;

/**
 * The market's P&L if `selectionId` loses, or null when it cannot be told.
 * With other runners, their outcomes when they all agree; the market's only
 * runner reads its own inventory instead.
 */
export function ifLosesPnl(
  marketPnL: Readonly<Record<string, unknown>> | null | undefined,
  runnerIds: readonly string[],
  selectionId: string,
  runner: unknown,
): number | null {
  const others = runnerIds.filter((id) => id !== selectionId);
  if (others.length > 0) {
    const values = others.map((id) => finite(marketPnL?.[id])).filter((v): v is number => v !== null);
    if (values.length === 0) return null;
    const spread = Math.max(...values) - Math.min(...values);
    return spread <= SAME_OUTCOME_TOLERANCE + 1e-12 ? values[0]! : null;
  }
  const inventory = fieldsOf(fieldsOf(runner)?.runnerInventory);
  if (!inventory) return null;
  const yes = positive(inventory.yesShares);
  const no = positive(inventory.noShares);
  if (yes <= 0 && no <= 0) return null;
  let pnl = finite(inventory.realizedPnL) ?? 0;
  if (yes > 0) pnl -= (finite(inventory.avgYesEntry) ?? 0) * yes;
  if (no > 0) pnl += (1 - (finite(inventory.avgNoEntry) ?? 0)) * no;
  const cents = Math.round(pnl * 100) / 100;
  return cents === 0 ? 0 : cents;
}
