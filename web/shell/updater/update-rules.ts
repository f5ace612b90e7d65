// The updater's rules that need no page: how old a pending update is, whether
// a feed answer agrees with itself, and the download's percentage.

export const RECHECK_MS = 7_200_000;
export const SEVERITY_REFRESH_MS = 300_000;
const AGED_MS = 24 * 3_600_000;
const CRITICAL_MS = 72 * 3_600_000;

export type Severity = 'fresh' | 'aged' | 'critical';

export const firstSeenKey = (version: string) => `update_first_seen_${version}`;
export const criticalKey = (version: string) => `update_critical_${version}`;

export interface KeyStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/**
 * The grade of `version` at `now`: critical once the feed marked it so,
 * otherwise by the time since it was first seen (recorded now when missing
 * or unreadable).
 */
export function gradeUpdate(store: KeyStore | null, version: string, now: number): Severity {
  try {
    if (store?.getItem(criticalKey(version)) === '1') return 'critical';
    const seenText = store?.getItem(firstSeenKey(version)) ?? null;
    let seen = seenText === null ? NaN : Number(seenText);
    if (!Number.isFinite(seen)) {
      seen = now;
      store?.setItem(firstSeenKey(version), String(now));
    }
    const age = now - seen;
    if (age >= CRITICAL_MS) return 'critical';
    if (age >= AGED_MS) return 'aged';
  } catch {
    // Storage that refuses leaves the grade at its mildest.
  }
  return 'fresh';
}

function triple(text: string): [number, number, number] | null {
  const m = /^(\d+)\.(\d+)\.(\d+)/.exec(text);
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

function compareTriples(a: [number, number, number], b: [number, number, number]): number {
  for (let i = 0; i < 3; i += 1) if (a[i] !== b[i]) return a[i]! < b[i]! ? -1 : 1;
  return 0;
}

// The version in a package address: after "releases" and "download", an
// optional "v", up to the next "/".
function versionInUrl(url: string): string | null {
  let path: string;
  try {
    path = new URL(url).pathname;
  } catch {
    return null;
  }
  const parts = path.split('/');
  for (let i = 0; i + 2 < parts.length; i += 1)
    if (parts[i] === 'releases' && parts[i + 1] === 'download') return parts[i + 2]!.replace(/^v/, '');
  return null;
}

/**
 * Whether a feed answer may be offered: every platform's package address
 * must name the announced x.y.z, and none lower than the running version.
 * An answer the test cannot read passes.
 */
export function feedIsConsistent(rawJson: unknown, announced: string, running: string): boolean {
  try {
    const platforms = (rawJson as { platforms?: unknown } | null)?.platforms;
    if (!platforms || typeof platforms !== 'object') return true;
    const want = triple(announced);
    const current = triple(running);
    for (const entry of Object.values(platforms as Record<string, unknown>)) {
      const url = (entry as { url?: unknown } | null)?.url;
      if (typeof url !== 'string') continue;
      const named = versionInUrl(url);
      const got = named === null ? null : triple(named);
      if (!got) continue;
      if (current && compareTriples(got, current) < 0) return false;
      if (want && compareTriples(got, want) !== 0) return false;
    }
  } catch {
    return true;
  }
  return true;
}

export function downloadPercent(received: number, total: number): number {
  if (total <= 0) return 0;
  return Math.min(100, Math.round((received / total) * 100));
}
