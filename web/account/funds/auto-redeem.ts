// Whether resolved positions are redeemed automatically, from the data API's
// approvals answer: "on", "off", "partial" or, when the answer does not say
// (or speaks of another wallet), "unknown".

export type AutoRedeemState = 'on' | 'off' | 'partial' | 'unknown';

/** The auto-redeem contract's spender; when it is among the entries only it counts. */
export const AUTO_REDEEM_SPENDER_PREFIX = '0xa1200000';

const bag = (v: unknown): Record<string, unknown> | undefined =>
  v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : undefined;

export function autoRedeemStateOf(answer: unknown, walletAddress: string): AutoRedeemState {
  const data = bag(bag(answer)?.data);
  if (!data) return 'unknown';
  // The wallet the answer is about, under whichever name the service gives it.
  const about = [data.proxy_wallet, data.address, data.user].find((v) => typeof v === 'string') as string | undefined;
  if (about !== undefined && about.toLowerCase() !== walletAddress.toLowerCase()) return 'unknown';
  if (!Array.isArray(data.contracts)) return 'unknown';
  const entries = data.contracts
    .map(bag)
    .filter((c): c is Record<string, unknown> => !!c && c.feature === 'auto-redeem' && typeof c.approved === 'boolean');
  const ours = entries.filter(
    (c) => typeof c.spender === 'string' && c.spender.toLowerCase().startsWith(AUTO_REDEEM_SPENDER_PREFIX),
  );
  const counted = ours.length > 0 ? ours : entries;
  if (counted.length === 0) return 'unknown';
  const approved = counted.filter((c) => c.approved === true).length;
  if (approved === counted.length) return 'on';
  return approved === 0 ? 'off' : 'partial';
}
