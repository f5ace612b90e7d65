// Pages the account's statement, newest first, into records: until a page
// comes back empty, the service hands out no further cursor, an archived
// record is met, the row limit is reached or the pages run out. A page that
// failed throws, so nothing of a half-read statement is kept. Pure.

export const DEFAULT_MAX_PAGES = 2000;

export type StopReason = 'existing' | 'exhausted' | 'depth-limit' | 'ceiling';

export interface StatementPage {
  rows: unknown[];
  nextCursor: string | null;
  errored: boolean;
}

export interface Truncation {
  collected: number;
  pages: number;
  reason: 'depth-limit' | 'ceiling';
}

export interface CollectOptions<R> {
  fetchPage: (cursor: string | undefined) => Promise<unknown>;
  transform: (row: unknown) => R | null | undefined;
  isKnown?: (record: R) => boolean;
  onProgress?: (collected: number) => void;
  maxPages?: number;
  maxRows?: number | null;
  onTruncated?: (report: Truncation) => void;
}

/** A page as the service hands it: a list with its cursor and error flag; anything else failed. */
export function normalizePage(page: unknown): StatementPage {
  if (!Array.isArray(page)) return { rows: [], nextCursor: null, errored: true };
  const flags = page as unknown as { nextCursor?: unknown; errored?: unknown };
  const cursor = flags.nextCursor;
  return {
    rows: [...page],
    nextCursor: typeof cursor === 'string' && cursor !== '' ? cursor : null,
    errored: flags.errored === true,
  };
}

export async function collectActivity<R>(options: CollectOptions<R>): Promise<R[]> {
  const { fetchPage, transform, isKnown, onProgress, onTruncated } = options;
  if (typeof fetchPage !== 'function') throw new Error('collectActivity: fetchPage must be a function');
  if (typeof transform !== 'function') throw new Error('collectActivity: transform must be a function');
  const maxRows = options.maxRows ?? null;
  if (maxRows !== null && !(typeof maxRows === 'number' && Number.isFinite(maxRows) && maxRows > 0))
    throw new Error('collectActivity: maxRows must be a positive number or null');
  const maxPages = options.maxPages ?? DEFAULT_MAX_PAGES;

  const collected: R[] = [];
  let cursor: string | undefined;
  let scanned = 0;
  let pages = 0;
  let reason: StopReason = 'ceiling';
  for (let n = 1; n <= maxPages; n++) {
    const page = normalizePage(await fetchPage(cursor));
    pages = n;
    if (page.errored) throw new Error(`collectActivity: statement page ${n} failed to load`);
    if (page.rows.length === 0) {
      reason = 'exhausted';
      break;
    }
    let metKnown = false;
    for (const row of page.rows) {
      const record = transform(row);
      if (record === null || record === undefined) continue;
      if (isKnown?.(record)) {
        metKnown = true;
        break;
      }
      collected.push(record);
    }
    scanned += page.rows.length;
    onProgress?.(collected.length);
    if (metKnown) {
      reason = 'existing';
      break;
    }
    if (page.nextCursor === null) {
      reason = 'exhausted';
      break;
    }
    if (maxRows !== null && scanned >= maxRows) {
      reason = 'depth-limit';
      break;
    }
    cursor = page.nextCursor;
  }
  if (reason === 'ceiling' || reason === 'depth-limit') onTruncated?.({ collected: collected.length, pages, reason });
  return collected;
}
