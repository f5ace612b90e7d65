// Whether a token's ledger fills explain a REST share count: a value that a
// prefix of recent fills reaches means REST is merely behind the ledger; a
// value no prefix reaches means REST knows fills this window never saw.

import type { LedgerEntry } from './ledger-entry';
import { validFillsOf } from './inventory';
import type { PositionOverlay, UnreachedMark } from './position-overlay';

const DUST = 0.01;
const TRUSTED_MS = 180_000;
const GRANULARITY_MS = 1_000;
const QUIET_MS = 60_000;

export interface HistoryVerdict {
  explains: boolean;
  cannotExplain: boolean;
  incomplete: boolean;
  /** Only SELLs after this time count as explaining REST being ahead. */
  sellsFromMs: number;
  reachable: boolean;
}

export interface HistoryInput {
  /** The token's valid fills in replay order (see `validFillsOf`). */
  fills: readonly LedgerEntry[];
  restShares: number;
  answerAt: number;
  now: number;
  /** Fills already listed in REST and the newest of them. */
  listedIds?: ReadonlySet<string>;
  listedThroughId?: string;
  listedThroughAt?: number;
  /** Fills the overlay still counts as not in REST: the window ends before the first. */
  unlistedIds?: ReadonlySet<string>;
  unreached?: UnreachedMark | null;
}

const near = (a: number, b: number) => Math.abs(a - b) <= DUST;
const signed = (e: LedgerEntry) => (e.side === 'BUY' ? e.size : -e.size);
const ids = (e: LedgerEntry) => [e.tradeId, e._shadowTradeId, e._rawTradeId].filter((x): x is string => !!x);

/** Subsets of 2 to 4 same-time fills holding a REST-read fill, as sums added to what came before. */
function groupSums(fills: readonly LedgerEntry[], prefix: readonly number[], from: number, to: number) {
  const out: { at: number; sum: number; leftOut: LedgerEntry[]; last: number }[] = [];
  for (let i = from; i <= to;) {
    let j = i;
    while (j + 1 <= to && (fills[j + 1] as LedgerEntry).ts === (fills[i] as LedgerEntry).ts) j++;
    const group = fills.slice(i, j + 1);
    if (group.length >= 2 && group.length <= 4 && group.some((e) => e._source === 'rest-clob-trades')) {
      for (let mask = 1; mask < (1 << group.length) - 1; mask++) {
        const taken = group.filter((_, b) => mask & (1 << b));
        out.push({
          at: i,
          sum: (prefix[i] as number) + taken.reduce((s, e) => s + signed(e), 0),
          leftOut: group.filter((_, b) => !(mask & (1 << b))),
          last: j,
        });
      }
    }
    i = j + 1;
  }
  return out;
}

export function historyVerdict(input: HistoryInput): HistoryVerdict {
  const { fills, restShares: s, answerAt, now } = input;
  const trusted = (e: LedgerEntry) => now - e.ts <= TRUSTED_MS || e.lifecycleStatus === 'mined';

  // 1. Running sums; a history that goes negative has fills missing.
  const prefix: number[] = [0];
  let incomplete = false;
  for (const e of fills) {
    const next = (prefix[prefix.length - 1] as number) + signed(e);
    if (next < -DUST) incomplete = true;
    prefix.push(next);
  }
  const newestAt = fills.length ? (fills[fills.length - 1] as LedgerEntry).ts : -Infinity;
  const quiet = now - newestAt > QUIET_MS;
  if (incomplete) {
    return { explains: false, cannotExplain: quiet, incomplete, sellsFromMs: answerAt, reachable: false };
  }

  // 2. The window: after what REST already lists, up to the answer time and the first unlisted fill.
  let start = 0;
  fills.forEach((e, i) => {
    const listed =
      ids(e).some((id) => input.listedIds?.has(id) || id === input.listedThroughId) ||
      (input.listedThroughAt !== undefined && input.listedThroughId === undefined && e.ts <= input.listedThroughAt);
    if (listed) start = i + 1;
  });
  let end = start - 1;
  for (let i = start; i < fills.length; i++) {
    const e = fills[i] as LedgerEntry;
    if (e.ts > answerAt + GRANULARITY_MS || ids(e).some((id) => input.unlistedIds?.has(id))) break;
    end = i;
  }

  // 3. Prefixes that end in the window; going back past an old unconfirmed fill stops the search.
  let explains = false;
  for (let e = end; e >= start - 1; e--) {
    if (near(prefix[e + 1] as number, s)) {
      explains = true;
      break;
    }
    if (e >= start && !trusted(fills[e] as LedgerEntry)) break;
  }
  const groups = groupSums(fills, prefix, start, end);
  if (!explains) {
    explains = groups.some(
      (g) => near(g.sum, s) && g.leftOut.every(trusted) && fills.slice(g.last + 1, end + 1).every(trusted),
    );
  }
  const reachable = explains || prefix.some((p) => near(p, s)) || groups.some((g) => near(g.sum, s));

  // 4. A value remembered as unreached stays ahead while the trusted window cannot reach it.
  const remembered = !!input.unreached && near(input.unreached.shares, s);
  return {
    explains,
    cannotExplain: (remembered && !explains) || !reachable,
    incomplete,
    sellsFromMs: -Infinity,
    reachable,
  };
}

/** The verdict on one side of a runner's REST position, with the overlay's listing marks. */
export function positionHistoryVerdict({
  entries,
  token,
  side,
  restShares,
  position,
  now,
}: {
  entries: readonly LedgerEntry[];
  token: string;
  side: 'yes' | 'no';
  restShares: number;
  position: PositionOverlay | null | undefined;
  now: number;
}): HistoryVerdict | null {
  if (!token) return null;
  const answerAt =
    typeof position?._answerAt === 'number' && Number.isFinite(position._answerAt) ? position._answerAt : 0;
  return historyVerdict({
    fills: validFillsOf(entries, token),
    restShares,
    answerAt: answerAt || now,
    now,
    listedIds: new Set((position?._listedOwnFills ?? []).map((l) => l.id)),
    listedThroughId: position?._listedThroughId,
    listedThroughAt: position?._listedThroughAt,
    unreached: (side === 'yes' ? position?._unreachedYes : position?._unreachedNo) ?? null,
  });
}
