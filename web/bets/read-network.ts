// The network layer's shared read guards, as far as the balance cache needs
// them: the read back-off with its latch, the region check and the connection
// mode. The network layer owns the full versions; these keep the same calls.

const LATCH_FREE_BACKOFF_MS = 15_000;

export interface ReadBackoff {
  isBlocked(now?: number): boolean;
  registerFailure(failure: { status?: number; retryAfterMs?: number }): void;
  reset(): void;
  setLatch(): void;
}

export function createReadBackoff(now: () => number = Date.now): ReadBackoff {
  let blockedUntil = 0;
  let latched = false;
  return {
    isBlocked: (at = now()) => latched || at < blockedUntil,
    registerFailure({ retryAfterMs }) {
      blockedUntil = Math.max(
        blockedUntil,
        now() + (retryAfterMs && retryAfterMs > 0 ? retryAfterMs : LATCH_FREE_BACKOFF_MS),
      );
    },
    reset() {
      blockedUntil = 0;
    },
    setLatch() {
      latched = true;
    },
  };
}

export interface RegionCheck {
  noteGateway451(status: number, detail: { code?: string; message?: string; source: string }): void;
  isRegionRestricted(): boolean;
}

const REGION_MESSAGE = 'This service is not available in your region.';

export function createRegionCheck(): RegionCheck {
  let restricted = false;
  return {
    noteGateway451(status, { code, message }) {
      if (status === 451 && (code === 'geo_restricted' || (!code && message === REGION_MESSAGE))) restricted = true;
    },
    isRegionRestricted: () => restricted,
  };
}

/** "proxy" when the settings say so, else "direct". */
export function clobConnectionMode(
  storage: Pick<Storage, 'getItem'> | null = typeof localStorage === 'undefined' ? null : localStorage,
): 'proxy' | 'direct' {
  try {
    const settings: unknown = JSON.parse(storage?.getItem('settings') ?? 'null');
    const mode = (settings as { global?: { clobConnectionMode?: unknown } } | null)?.global?.clobConnectionMode;
    return mode === 'proxy' ? 'proxy' : 'direct';
  } catch {
    return 'direct';
  }
}

export const readBackoff = createReadBackoff();
export const regionCheck = createRegionCheck();
