// Whether the running version is on the blocked-versions list. A pattern is
// an optional operator (a run of "<", ">", "=", "!") and one to three
// dot-separated parts of digits or "*"; "*" is 0 at the low end and 9999 at
// the high end.

const ENTRY = /^[<>=!]{0,2}[\d*]+(?:\.[\d*]+){0,2}$/;

export class UnsupportedOperatorError extends Error {}

/** -1, 0, 1, or null when a part missing on either side leaves it undecided. */
function compareVersions(a: string, b: string): number | null {
  const x = a.split('.');
  const y = b.split('.');
  for (let i = 0; ; i += 1) {
    if (i >= x.length || i >= y.length) return null;
    const p = Number(x[i]);
    const q = Number(y[i]);
    if (Number.isNaN(p) || Number.isNaN(q)) return null;
    if (p !== q) return p < q ? -1 : 1;
    if (i === x.length - 1 && i === y.length - 1) return 0;
  }
}

/** Throws UnsupportedOperatorError for an operator other than >, >=, <, <= or ==. */
export function matchesPattern(version: string, pattern: string): boolean {
  const op = /^[<>=!]*/.exec(pattern)![0] || '==';
  const rest = pattern.slice(/^[<>=!]*/.exec(pattern)![0].length);
  const low = compareVersions(version, rest.replaceAll('*', '0'));
  const high = compareVersions(version, rest.replaceAll('*', '9999'));
  switch (op) {
    case '>':
      return low !== null && low > 0;
    case '>=':
      return low !== null && low >= 0;
    case '<':
      return high !== null && high < 0;
    case '<=':
      return high !== null && high <= 0;
    case '==':
      return low !== null && high !== null && low >= 0 && high <= 0;
    default:
      throw new UnsupportedOperatorError(`Unsupported operator: ${op}`);
  }
}

/** The list's patterns for one platform: texts or objects with a text `version`, trimmed and checked. */
export function platformPatterns(list: unknown, platform: string): string[] {
  const platforms = (list as { platforms?: unknown } | null)?.platforms;
  if (!platforms || typeof platforms !== 'object') return [];
  const entries = (platforms as Record<string, unknown>)[platform];
  if (!Array.isArray(entries)) return [];
  const out: string[] = [];
  for (const entry of entries) {
    const text =
      typeof entry === 'string'
        ? entry
        : typeof (entry as { version?: unknown } | null)?.version === 'string'
          ? (entry as { version: string }).version
          : null;
    if (text === null) continue;
    const trimmed = text.trim();
    if (ENTRY.test(trimmed)) out.push(trimmed);
  }
  return out;
}

/** Whether any pattern blocks `version`; an unsupported operator ends the check by throwing. */
export function isVersionBlocked(version: string, patterns: readonly string[]): boolean {
  for (const p of patterns) if (matchesPattern(version, p)) return true;
  return false;
}

/** The list's platform key for an operating-system type. */
export function platformKey(osType: string): string | null {
  if (osType === 'Windows_NT' || osType === 'windows') return 'windows';
  if (osType === 'Darwin' || osType === 'macos') return 'macOs';
  if (osType === 'linux' || osType === 'Linux') return 'linux';
  return null;
}
