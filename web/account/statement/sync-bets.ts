// One sync of the statement archive: the whole statement the first time (or
// when the stored ids follow an older format), else only what is newer than
// the newest stored records; the records go to the database in one
// transaction, then the coverage says which span is now complete.

import { collectActivity, type Truncation } from './collect-activity';
import { extendCoverage, type ActivityCoverage } from './coverage';
import { readIdScheme, writeIdScheme, ID_SCHEME, type MarkerStorage, type StatementDb } from './statement-db';
import { activityRowKey, toStatementBet, uniqueIds, type StatementBet } from './statement-bet';

export const STATEMENT_PAGE_ROWS = 50;
/** The depth of the service's own archive: nothing older can be read. */
export const MAX_SYNC_ROWS = 5050;
export const KNOWN_WINDOW = 50;

export const LOG_PREFIX = '[AccountStatementBets]';

export interface StatementReads {
  getAccountStatement(args: { cursor?: string; limit?: number }): Promise<unknown>;
}

export interface SyncLog {
  warn(...args: unknown[]): void;
  error(...args: unknown[]): void;
}

export interface SyncArgs {
  db: StatementDb;
  accountKey: string;
  service: StatementReads;
  storage: MarkerStorage | null | undefined;
  now: number;
  onProgress?: (fetched: number) => void;
  log?: SyncLog;
}

export interface SyncResult {
  kind: 'full' | 'rekey' | 'incremental';
  written: number;
  coverage: ActivityCoverage | null;
  truncated: Truncation['reason'] | null;
}

const placedMs = (record: StatementBet) => Date.parse(record.placedDate);

function truncationLog(log: SyncLog, report: Truncation): void {
  if (report.reason === 'depth-limit') {
    log.warn(
      `${LOG_PREFIX} activity sync stopped at the archive's depth of ${MAX_SYNC_ROWS} rows after ${report.collected} rows — anything older is not archived, so history is INCOMPLETE by design, not by failure. Nothing to retry.`,
    );
  } else {
    log.error(
      `${LOG_PREFIX} activity sync hit the ${report.pages}-page ceiling after ${report.collected} rows — history is INCOMPLETE. The cursor paging is likely not ending (an API handing out cursors for ever loops forever).`,
    );
  }
}

/** Steps two to seven of a sync; throws (with nothing written) when a page or the database fails. */
export async function runSync(args: SyncArgs): Promise<SyncResult> {
  const { db, accountKey, service, storage, now, onProgress, log = console } = args;
  const stored = await db.count();
  const rekey = stored > 0 && readIdScheme(storage, accountKey) !== ID_SCHEME;
  const full = stored === 0 || rekey;

  let depthMet = false;
  let ceilingMet = false;
  const known = full ? [] : await db.newest(KNOWN_WINDOW);
  const ids = new Set(known.map((r) => r.id));
  const rowKeys = new Set(known.map((r) => activityRowKey(r.raw)).filter((k): k is string => k !== null));

  const collected = uniqueIds(
    await collectActivity<StatementBet>({
      fetchPage: (cursor) =>
        service.getAccountStatement(cursor ? { cursor, limit: STATEMENT_PAGE_ROWS } : { limit: STATEMENT_PAGE_ROWS }),
      transform: (row) => toStatementBet(row, accountKey),
      isKnown: full ? undefined : (record) => ids.has(record.id) || rowKeys.has(activityRowKey(record.raw) ?? '\u0000'),
      onProgress,
      maxRows: MAX_SYNC_ROWS,
      onTruncated: (report) => {
        if (report.reason === 'depth-limit') depthMet = true;
        else ceilingMet = true;
        truncationLog(log, report);
      },
    }),
  );

  const times = collected.map(placedMs).filter(Number.isFinite);
  const earliest = times.length ? Math.min(...times) : null;
  const latest = times.length ? Math.max(...times) : null;
  let from: number;
  let reachedProviderLimit: boolean;
  if (full) {
    from = earliest ?? now;
    reachedProviderLimit = !ceilingMet;
  } else if (depthMet) {
    from = earliest ?? now;
    reachedProviderLimit = true;
  } else {
    const newestStored = known[0] ? placedMs(known[0]) : NaN;
    from = Number.isFinite(newestStored) ? newestStored : (earliest ?? now);
    reachedProviderLimit = false;
  }
  const to = Math.max(now, latest ?? now);
  const truncated = depthMet ? 'depth-limit' : ceilingMet ? 'ceiling' : null;

  if (rekey && collected.length === 0) {
    log.warn(`${LOG_PREFIX} id re-key fetched 0 rows — keeping the existing ledger and retrying next launch`);
    return { kind: 'rekey', written: 0, coverage: null, truncated };
  }
  if (rekey) await db.rekey(collected, accountKey);
  else if (collected.length > 0) await db.put(collected);
  writeIdScheme(storage, accountKey);

  // A re-key keeps what the archive already covered: its records stay.
  const coverage = extendCoverage(await db.coverage(), { from, to, reachedProviderLimit });
  await db.saveCoverage(coverage);
  return { kind: rekey ? 'rekey' : full ? 'full' : 'incremental', written: collected.length, coverage, truncated };
}
