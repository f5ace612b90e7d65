// Fresh books after a pause. While a window is hidden (or a market window is
// collapsed) its books drift from the exchange; on the way back the refresher
// reads every open market's books over REST, lays the socket's traffic of the
// meantime over them and hands them to the intake as full books. One refresh
// runs at a time; a request meanwhile is remembered once and served after it.

import { parseStreamEvents } from '../marketChannel';
import { correctBook, timeMs, type SeenOnSocket } from './correct';
import { pageBookRefresh, type BookRefreshRegistry } from './registry';
import { onResume } from './resume';

type Fields = Record<string, unknown>;
type Markets = Readonly<Record<string, unknown>>;

export const MIN_PAUSE_MS = 2_000;
export const REFRESH_LIMIT_MS = 10_000;

export interface BookRefresherOptions {
  getMarkets: () => Markets | null | undefined;
  tokensOf: (marketId: string, markets: Markets) => Iterable<unknown> | null | undefined;
  canFetch?: () => boolean;
  fetchBooks: (tokenIds: string[]) => unknown;
  deliverBooks: (books: Fields[]) => unknown;
  forgetBookHashes: (tokenIds: string[]) => void;
  now?: () => number;
  floorMs?: number;
  maxWaitMs?: number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  registry?: BookRefreshRegistry;
}

export interface BookRefresher {
  noteHidden(): void;
  noteVisible(): boolean;
  noteFeedResumed(doc?: Pick<Document, 'hidden'> | null): boolean;
  observeSocketFrame(line: unknown): void;
  noteBooksLanded(tokenIds: Iterable<unknown>): void;
  hasPending(): boolean;
  bind(doc?: Document | null): () => void;
  stop(): void;
}

interface RefreshRecord {
  generation: number;
  /** Token → the markets that carry it. */
  tokens: Map<string, Set<string>>;
  seen: Map<string, SeenOnSocket>;
}

const fieldsOf = (value: unknown): Fields | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : null;

const idText = (value: unknown): string =>
  typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '';

export function createBookRefresher({
  getMarkets,
  tokensOf,
  canFetch = () => true,
  fetchBooks,
  deliverBooks,
  forgetBookHashes,
  now = Date.now,
  floorMs = MIN_PAUSE_MS,
  maxWaitMs = REFRESH_LIMIT_MS,
  setTimer = (fn, ms) => setTimeout(fn, ms),
  clearTimer = (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  registry = pageBookRefresh,
}: BookRefresherOptions): BookRefresher {
  let pausedSince: number | null = null;
  let generation = 0;
  let inFlight: RefreshRecord | null = null;
  let rerun = false;
  let forced = false;
  let stopped = false;
  let timer: unknown;

  const cancelTimer = () => {
    if (timer !== undefined) clearTimer(timer);
    timer = undefined;
  };

  function serveRerun(): void {
    rerun = false;
    if (pausedSince !== null) forced = true;
    else start();
  }

  function start(): boolean {
    if (stopped) return false;
    if (inFlight) {
      rerun = true;
      return false;
    }
    if (!canFetch()) return false;
    const markets = getMarkets() ?? {};
    const tokens = new Map<string, Set<string>>();
    for (const marketId of Object.keys(markets)) {
      for (const raw of tokensOf(marketId, markets) ?? []) {
        const token = idText(raw);
        if (token === '') continue;
        let carriers = tokens.get(token);
        if (!carriers) tokens.set(token, (carriers = new Set()));
        carriers.add(marketId);
      }
    }
    if (tokens.size === 0) return false;

    const record: RefreshRecord = { generation: ++generation, tokens, seen: new Map() };
    inFlight = record;
    const pending = new Map<string, Set<string>>();
    for (const [token, carriers] of tokens) {
      for (const market of carriers) {
        let set = pending.get(market);
        if (!set) pending.set(market, (set = new Set()));
        set.add(token);
      }
    }
    registry.publish(pending);
    const tokenList = [...tokens.keys()];
    forgetBookHashes(tokenList);

    cancelTimer();
    timer = setTimer(() => {
      if (generation !== record.generation) return;
      timer = undefined;
      if (inFlight === record) inFlight = null;
      registry.clearTokens(tokenList);
      if (rerun) serveRerun();
    }, maxWaitMs);

    void Promise.resolve()
      .then(() => fetchBooks(tokenList))
      .then(
        (books) => land(record, books),
        () => land(record, []),
      );
    return true;
  }

  function land(record: RefreshRecord, books: unknown): void {
    if (inFlight !== record) return;
    inFlight = null;
    const tokenList = [...record.tokens.keys()];
    if (rerun) {
      registry.clearTokens(tokenList);
      serveRerun();
      return;
    }
    const kept: Fields[] = [];
    for (const entry of Array.isArray(books) ? books : []) {
      const book = fieldsOf(entry);
      if (!book) continue;
      const token = idText(book.asset_id ?? book.tokenId);
      if (!record.tokens.has(token)) continue;
      const corrected = correctBook(book, record.seen.get(token));
      if (corrected) kept.push(corrected);
    }
    let delivered: string[] = [];
    if (kept.length > 0) {
      try {
        const answer = deliverBooks(kept);
        delivered = Array.isArray(answer)
          ? answer.map(idText)
          : kept.map((book) => idText(book.asset_id ?? book.tokenId));
      } catch {
        delivered = [];
      }
    }
    const landed = new Set(delivered);
    registry.clearTokens(tokenList.filter((token) => !landed.has(token)));
  }

  function observe(line: unknown): void {
    const record = inFlight;
    if (!record) return;
    for (const event of parseStreamEvents(line)) {
      const raw = fieldsOf(event.raw);
      if (!raw) continue;
      if (event.eventType === 'book') {
        const token = idText(event.assetId ?? raw.asset_id);
        if (!record.tokens.has(token)) continue;
        const previous = record.seen.get(token)?.bookMs;
        const at = timeMs(raw.timestamp ?? event.timestamp) ?? Number.POSITIVE_INFINITY;
        record.seen.set(token, { bookMs: previous === undefined ? at : Math.max(previous, at), changes: [] });
      } else if (event.eventType === 'price_change') {
        const ms = timeMs(raw.timestamp ?? event.timestamp);
        const changes = Array.isArray(raw.price_changes) ? raw.price_changes : [];
        for (const item of changes) {
          const change = fieldsOf(item);
          const token = idText(change?.asset_id ?? raw.asset_id);
          if (!change || !record.tokens.has(token)) continue;
          let seen = record.seen.get(token);
          if (!seen) record.seen.set(token, (seen = { bookMs: undefined, changes: [] }));
          seen.changes.push({
            side: idText(change.side).toUpperCase() === 'BUY' ? 'BUY' : 'SELL',
            price: change.price,
            size: change.size,
            hash: typeof change.hash === 'string' ? change.hash : undefined,
            ms,
          });
        }
      }
    }
  }

  const refresher: BookRefresher = {
    noteHidden() {
      if (pausedSince === null) pausedSince = now();
    },
    noteVisible() {
      if (pausedSince === null) return false;
      const pause = now() - pausedSince;
      pausedSince = null;
      if (pause < floorMs && !forced) return false;
      forced = false;
      return start();
    },
    noteFeedResumed(doc) {
      forced = true;
      if (pausedSince === null) pausedSince = now();
      if (doc?.hidden) return false;
      return refresher.noteVisible();
    },
    observeSocketFrame(line) {
      try {
        observe(line);
      } catch {
        // a line the observer cannot read changes nothing
      }
    },
    noteBooksLanded(tokenIds) {
      registry.clearTokens(tokenIds ?? []);
    },
    hasPending: () => !registry.isEmpty(),
    bind(doc) {
      if (!doc) return () => {};
      if (doc.hidden) {
        refresher.noteHidden();
        forced = true;
      }
      const onChange = () => {
        if (doc.hidden) refresher.noteHidden();
        else refresher.noteVisible();
      };
      doc.addEventListener('visibilitychange', onChange);
      const offResume = onResume(() => {
        if (!doc.hidden) refresher.noteVisible();
      });
      return () => {
        doc.removeEventListener('visibilitychange', onChange);
        offResume();
      };
    },
    stop() {
      stopped = true;
      generation += 1;
      inFlight = null;
      rerun = false;
      forced = false;
      cancelTimer();
      registry.clearAll();
    },
  };
  return refresher;
}

export interface RefreshSelection {
  markets: Markets | null | undefined;
  isMainWindow: boolean;
  marketUndockView: boolean;
  collapsed: boolean;
}

/** The markets a window refreshes: none while collapsed or in the main window of the undock mode. */
export function selectMarketsToRefresh({ markets, isMainWindow, marketUndockView, collapsed }: RefreshSelection) {
  const selected: Record<string, unknown> = {};
  if (collapsed || (marketUndockView && isMainWindow)) return selected;
  for (const [id, market] of Object.entries(markets ?? {})) {
    const fields = fieldsOf(market);
    if (fields && fields.status !== 'CLOSED' && fields.closed !== true) selected[id] = market;
  }
  return selected;
}

export interface BookReads {
  fetchActiveMarketsInfo(options: { tokenIds?: readonly unknown[]; gapFill?: boolean }): Promise<Fields[]>;
}

/** Fresh books for the tokens, straight from the book reads (no gap filling). */
export function fetchBooksForTokens(marketRequests: BookReads, tokenIds: readonly unknown[]): Promise<Fields[]> {
  return marketRequests.fetchActiveMarketsInfo({ tokenIds, gapFill: false });
}

/** The tokens whose full book a batch of change messages carries. */
export function fullBookTokenIds(changes: unknown): string[] {
  const ids: string[] = [];
  const visit = (message: unknown) => {
    for (const entry of Array.isArray(fieldsOf(message)?.rc) ? (fieldsOf(message)?.rc as unknown[]) : []) {
      const change = fieldsOf(entry);
      if (change?.__pmFullBook) ids.push(String(change.id));
    }
  };
  for (const item of Array.isArray(changes) ? changes : [changes]) {
    if (Array.isArray(item)) item.forEach(visit);
    else visit(item);
  }
  return ids;
}
