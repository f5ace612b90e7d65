// Which relayer a merge or approval takes: the trader's own key on the
// exchange's relayer, the shared relayer behind the maker's gateway, or none
// (the shared relayer refused this region and no usable key is known).

export type RelayerRoute = 'own' | 'shared' | 'none';

export interface RelayerRouteInput {
  /** The setting's value: "own" is own, anything else (missing included) shared. */
  mode: unknown;
  /** Whether the signer has a relayer key: null while not known yet. */
  hasKey: boolean | null;
  keyRefused?: boolean;
  sharedAllowed?: boolean;
  /** The gateway's region is restricted: a working key goes first. */
  preferKey?: boolean;
}

/** The first matching row wins. */
export function resolveRelayerRoute({
  mode,
  hasKey,
  keyRefused = false,
  sharedAllowed = true,
  preferKey = false,
}: RelayerRouteInput): RelayerRoute {
  const own = mode === 'own';
  const usableKey = hasKey === true && !keyRefused;
  if (!sharedAllowed) return (own && hasKey === null) || usableKey ? 'own' : 'none';
  if (preferKey && usableKey) return 'own';
  if (!own || (hasKey === true && keyRefused)) return 'shared';
  if (hasKey === null || hasKey === true) return 'own';
  return 'shared';
}
