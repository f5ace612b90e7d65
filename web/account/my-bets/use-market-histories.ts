// Completes every market shown in the History tab with the user's whole
// activity in it, so a market's group holds all its trades even when only
// some of them are among the rows loaded. A market is read once for a given
// set of its rows, never by two reads at once, and only the newest run
// publishes what it found.

import { useEffect, useRef, useState } from 'react';

import type { ActivityRow } from '../statement/statement-bet';
import {
  historyCovers,
  readMarketHistories,
  rowSignature,
  rowsByMarket,
  type MarketActivityRead,
  type PublishedHistory,
} from './history-rules';

export const MARKET_HISTORY_TIMEOUT_MS = 10_000;

interface ReaderState {
  readPage: MarketActivityRead | null;
  histories: Map<string, ActivityRow[]>;
  inflight: Map<string, Promise<void>>;
  readFor: Map<string, string>;
  controllers: Set<AbortController>;
  disposed: boolean;
}

const freshState = (readPage: MarketActivityRead | null): ReaderState => ({
  readPage,
  histories: new Map(),
  inflight: new Map(),
  readFor: new Map(),
  controllers: new Set(),
  disposed: false,
});

function dispose(state: ReaderState) {
  state.disposed = true;
  for (const controller of state.controllers) controller.abort();
  state.controllers.clear();
}

/** Reads the markets' histories under one abort controller, which gives up after ten seconds. */
function startRead(
  state: ReaderState,
  keys: readonly string[],
  signatures: ReadonlyMap<string, string>,
): Promise<void> {
  const controller = new AbortController();
  state.controllers.add(controller);
  const timer = setTimeout(() => controller.abort(), MARKET_HISTORY_TIMEOUT_MS);
  for (const key of keys) state.readFor.set(key, signatures.get(key) ?? '');
  const read: Promise<void> = readMarketHistories({
    readPage: state.readPage,
    marketIds: keys,
    signal: controller.signal,
  })
    .then(({ histories }) => {
      if (state.disposed) return;
      for (const [key, rows] of histories) state.histories.set(key, rows);
    })
    .catch(() => {})
    .finally(() => {
      clearTimeout(timer);
      state.controllers.delete(controller);
      for (const key of keys) if (state.inflight.get(key) === read) state.inflight.delete(key);
    });
  for (const key of keys) state.inflight.set(key, read);
  return read;
}

export function useMarketHistories(
  rows: ActivityRow[] | null,
  readPage: MarketActivityRead | null,
): PublishedHistory | null {
  const [published, setPublished] = useState<PublishedHistory | null>(null);
  const state = useRef<ReaderState | null>(null);
  const runs = useRef(0);

  useEffect(() => {
    if (rows === null) return;
    let reader = state.current;
    if (!reader || reader.disposed || reader.readPage !== readPage) {
      if (reader) dispose(reader);
      reader = freshState(readPage);
      state.current = reader;
    }
    const s = reader;
    const run = ++runs.current;
    const byMarket = rowsByMarket(rows);
    const keys = [...byMarket.keys()];
    const covered = (key: string) => historyCovers(s.histories.get(key), byMarket.get(key) ?? []);
    const signatures = new Map(keys.map((key) => [key, rowSignature(byMarket.get(key) ?? [])]));
    const toRead = readPage ? keys.filter((key) => !covered(key) && s.readFor.get(key) !== signatures.get(key)) : [];

    const publish = () => {
      if (runs.current !== run || s.disposed) return;
      const histories = new Map<string, ActivityRow[]>();
      const incomplete = new Set<string>();
      for (const key of keys) {
        if (covered(key)) histories.set(key, s.histories.get(key) ?? []);
        else if (readPage) incomplete.add(key);
      }
      setPublished({ rows, histories, incomplete });
    };

    if (toRead.length === 0 && !keys.some((key) => s.inflight.has(key))) {
      publish();
      return;
    }
    const waiting = toRead.filter((key) => s.inflight.has(key));
    const starting = toRead.filter((key) => !s.inflight.has(key));
    if (starting.length > 0) void startRead(s, starting, signatures);
    void (async () => {
      const underWay = new Set(keys.map((key) => s.inflight.get(key)).filter((r): r is Promise<void> => !!r));
      await Promise.all(underWay);
      // A market that was being read for older rows and still is not covered gets a read of its own.
      const again = waiting.filter((key) => !covered(key) && !s.inflight.has(key));
      if (again.length > 0 && !s.disposed) await startRead(s, again, signatures);
      publish();
    })();
  }, [rows, readPage]);

  useEffect(
    () => () => {
      if (state.current) dispose(state.current);
    },
    [],
  );

  return published;
}
