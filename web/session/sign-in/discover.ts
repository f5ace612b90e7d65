// Which exchange account a key signs for: its derived wallets, the one that
// holds money (pUSD first, then the most), else the first the data API knows.

import { readHoldings, totalOf, type Holdings, type WithNode } from './polygon';
import {
  keyWalletsOf,
  PINNED_DEPOSIT_BEACON,
  WALLET_SETTINGS,
  ZERO_ADDRESS,
  type KeyWallets,
  type WalletKind,
  type WalletSettings,
} from './wallets';

export interface Candidate {
  address: string;
  kind: WalletKind;
  holdings: Holdings;
  known?: boolean;
}

export interface Discovery {
  keyWallets: KeyWallets;
  candidates: Candidate[];
  best: Candidate | null;
}

export interface DiscoverDeps {
  withNode: WithNode;
  /** The live beacon once read this page (null: read and zero or failed), else undefined. */
  liveBeacon: () => string | null | undefined;
  /** Whether the data API has a position or a taker trade of the address. */
  knownToExchange: (address: string) => Promise<boolean>;
  settings?: WalletSettings;
}

/** pUSD holders first, then the largest total; the first of equals. */
export function bestFunded(candidates: readonly Candidate[]): Candidate | null {
  let best: Candidate | null = null;
  for (const c of candidates) {
    if (totalOf(c.holdings) <= 0) continue;
    if (
      best === null ||
      (c.holdings.pUsd > 0 && best.holdings.pUsd <= 0) ||
      (c.holdings.pUsd > 0 === best.holdings.pUsd > 0 && totalOf(c.holdings) > totalOf(best.holdings))
    )
      best = c;
  }
  return best;
}

export async function discoverFunders(signer: string, deps: DiscoverDeps): Promise<Discovery> {
  const settings = deps.settings ?? WALLET_SETTINGS;
  const live = deps.liveBeacon();
  const keyWallets = keyWalletsOf(signer, live ?? undefined, settings);
  const shells: Omit<Candidate, 'holdings'>[] = [];
  try {
    if (keyWallets.proxy) shells.push({ address: keyWallets.proxy, kind: 1 });
    if (keyWallets.safe) shells.push({ address: keyWallets.safe, kind: 2 });
    if (keyWallets.deposit) shells.push({ address: keyWallets.deposit, kind: 3 });
    const beaconWallet =
      live && live !== ZERO_ADDRESS
        ? keyWallets.depositBeacon
        : keyWalletsOf(signer, PINNED_DEPOSIT_BEACON, settings).depositBeacon;
    if (beaconWallet && beaconWallet !== keyWallets.deposit) shells.push({ address: beaconWallet, kind: 3 });
  } catch {
    // a wallet that cannot be derived is not a candidate
  }
  const holdings = await readHoldings(
    shells.map((s) => s.address),
    deps.withNode,
  );
  const candidates: Candidate[] = shells.map((s, i) => ({ ...s, holdings: holdings[i] ?? { pUsd: 0, usdc: 0 } }));
  const funded = bestFunded(candidates);
  if (funded) return { keyWallets, candidates, best: funded };
  const known = await Promise.all(candidates.map((c) => deps.knownToExchange(c.address).catch(() => false)));
  candidates.forEach((c, i) => (c.known = known[i]));
  return { keyWallets, candidates, best: candidates.find((c) => c.known) ?? null };
}
