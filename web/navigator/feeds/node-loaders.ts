// Reads of the sport tree's nodes: one small gamma page per sport or league,
// through one five-slot queue shared with the live sweep, kept for a minute,
// and the pure helpers the tree counts its nodes with.

import { useEffect, useMemo, useState } from 'react';
import { slimEvents } from '../cache/slim';
import { navigatorReads } from '../gamma';
import type { GammaEventRecord, LiveSweep, LiveSweepQuery, NavigatorQuery } from '../gamma';
import { filterEvents, type FilterContext } from '../lists/filter-events';
import type { NavigatorFilters } from '../state/filters';
import { isLiveEvent } from '../vocabulary/event-clock';
import { hasTag } from '../vocabulary/sports';

export const NODE_PAGE_SIZE = 24;
export const END_DATE_FLOOR_MS = 48 * 3_600_000;
export const NODE_FRESH_MS = 60_000;
export const NODE_CACHE_SIZE = 320;
export const READ_SLOTS = 5;
export const LIVE_SWEEP_FRESH_MS = 15_000;
export const LIVE_SWEEP_GUARD_MS = 8_000;

export interface TreeNode {
  kind: string;
  slug: string;
}

/** What the tree's query adds to every node read. */
export interface NodeQuery {
  order?: string;
  ascending?: boolean;
  frequencySlug?: string;
  excludedTagIds?: readonly (string | number)[];
}

export interface NodeView {
  shown: readonly GammaEventRecord[];
  total: number;
  live: number;
  loaded: boolean;
  error: boolean;
}

export interface NodePage {
  events: GammaEventRecord[];
  failed: boolean;
}

export interface LiveSweepState {
  live: readonly GammaEventRecord[];
  loaded: boolean;
  error: boolean;
}

export interface NodeViewsInput {
  nodes: readonly TreeNode[];
  query: NodeQuery;
  eventType: string;
  liveOnly: boolean;
  liveSweep: LiveSweepState;
  context: FilterContext;
  enabled: boolean;
}

export interface NodeViews {
  views: Record<string, NodeView>;
  ready: boolean;
  settled: boolean;
}

interface Loaded {
  key: string;
  pages: Record<string, NodePage>;
  settled: boolean;
}

export const PUBLISH_AFTER_MS = 4_000;

/** The part of the filters every node read of the tree carries. */
export const nodeQueryOf = (filters: NavigatorFilters): NodeQuery => ({
  order: filters.selectedSortOrder,
  ascending: filters.selectedSortAscending,
  frequencySlug: filters.selectedFrequencySlug,
  excludedTagIds: filters.excludedTagIds,
});

// ---- the queue -------------------------------------------------------------

/** Runs at most `slots` tasks at once, in the order they were queued. */
export function createReadQueue(slots = READ_SLOTS) {
  let running = 0;
  const waiting: (() => void)[] = [];
  const next = () => {
    if (running >= slots) return;
    const task = waiting.shift();
    if (task) task();
  };
  return function enqueue<R>(task: () => Promise<R>): Promise<R> {
    return new Promise<R>((resolve, reject) => {
      waiting.push(() => {
        running++;
        task()
          .then(resolve, reject)
          .finally(() => {
            running--;
            next();
          });
      });
      next();
    });
  };
}

// ---- keys ------------------------------------------------------------------

const signature = (q: NodeQuery): string =>
  [q.order ?? '', String(q.ascending ?? ''), q.frequencySlug ?? '', (q.excludedTagIds ?? []).join('|')].join(':');

/** The cache key of a league node. */
export const nodeKey = (slug: string, q: NodeQuery, eventType: string): string =>
  `league:${slug}:${signature(q)}:${eventType}`;

/** The cache key of any node; per-node live reads end with ":live". */
export const treeNodeKey = (node: TreeNode, q: NodeQuery, eventType: string, live = false): string =>
  `${node.kind === 'sport' ? 'sport' : 'league'}:${node.slug}:${signature(q)}:${eventType}${live ? ':live' : ''}`;

export const liveSweepKey = (q: NodeQuery): string =>
  `live:${q.frequencySlug ?? ''}:${(q.excludedTagIds ?? []).join('|')}`;

/** A node's read: a sport by its tag slug, a league by its related slug. */
export const nodeParams = (node: TreeNode, q: NodeQuery, live = false): NavigatorQuery => ({
  ...(node.kind === 'sport' ? { tagSlug: node.slug } : { relatedSlug: node.slug }),
  order: q.order,
  ascending: q.ascending,
  frequencySlug: q.frequencySlug,
  excludedTagIds: q.excludedTagIds,
  ...(live ? { live: true } : {}),
});

// ---- the loaders -----------------------------------------------------------

export interface NodeLoaderDeps {
  readNavigatorEvents: (q: NavigatorQuery) => Promise<GammaEventRecord[]>;
  readLiveSweep: (q: LiveSweepQuery) => Promise<LiveSweep>;
  now?: () => number;
  slim?: (events: GammaEventRecord[]) => GammaEventRecord[];
}

interface Cached<T> {
  at: number;
  value: T;
}

export function createNodeLoaders({
  readNavigatorEvents,
  readLiveSweep,
  now = Date.now,
  slim = slimEvents,
}: NodeLoaderDeps) {
  const enqueue = createReadQueue();
  const pages = new Map<string, Cached<GammaEventRecord[]>>();
  const sweeps = new Map<string, Cached<GammaEventRecord[]>>();

  function prune(): void {
    const at = now();
    for (const [key, entry] of pages) if (at - entry.at >= NODE_FRESH_MS) pages.delete(key);
    for (const key of pages.keys()) {
      if (pages.size <= NODE_CACHE_SIZE) break;
      pages.delete(key);
    }
  }

  function cachedNodeEvents(key: string): GammaEventRecord[] | null {
    const entry = pages.get(key);
    return entry && now() - entry.at < NODE_FRESH_MS ? entry.value : null;
  }

  async function readNodePage(key: string, params: NavigatorQuery, signal?: AbortSignal): Promise<NodePage> {
    const cached = cachedNodeEvents(key);
    if (cached) return { events: cached, failed: false };
    return enqueue(async () => {
      if (signal?.aborted) return { events: [], failed: false };
      let transportError = false;
      const events = await readNavigatorEvents({
        ...params,
        limit: NODE_PAGE_SIZE,
        offset: 0,
        endDateMin: new Date(now() - END_DATE_FLOOR_MS).toISOString(),
        signal,
        onTransportError: () => {
          transportError = true;
        },
      });
      if (signal?.aborted) return { events, failed: false };
      if (transportError && events.length === 0) return { events, failed: true };
      const kept = slim(events);
      pages.delete(key);
      pages.set(key, { at: now(), value: kept });
      prune();
      return { events: kept, failed: false };
    });
  }

  const cachedSweep = (key: string): GammaEventRecord[] | null => {
    const entry = sweeps.get(key);
    return entry && now() - entry.at < LIVE_SWEEP_FRESH_MS ? entry.value : null;
  };

  /**
   * The live sports events once for every node; after 8 s without an answer
   * it is loaded with error and the late answer ignored. A failure with no
   * events is not kept, so the next view tries again.
   */
  function useLiveSweep(q: NodeQuery, enabled: boolean): LiveSweepState {
    const key = liveSweepKey(q);
    const [state, setState] = useState<LiveSweepState>(IDLE);
    useEffect(() => {
      if (!enabled) {
        setState(IDLE);
        return undefined;
      }
      const held = cachedSweep(key);
      if (held) {
        setState({ live: held, loaded: true, error: false });
        return undefined;
      }
      setState(IDLE);
      const controller = new AbortController();
      let over = false;
      const guard = setTimeout(() => {
        over = true;
        setState({ live: [], loaded: true, error: true });
      }, LIVE_SWEEP_GUARD_MS);
      void enqueue(() =>
        readLiveSweep({
          frequencySlug: q.frequencySlug,
          excludedTagIds: q.excludedTagIds,
          order: q.order,
          ascending: q.ascending,
          signal: controller.signal,
        }),
      ).then(
        (sweep) => {
          if (over || controller.signal.aborted) return;
          clearTimeout(guard);
          if (sweep.failed && sweep.events.length === 0) {
            setState({ live: [], loaded: true, error: true });
            return;
          }
          sweeps.set(key, { at: now(), value: sweep.events });
          setState({ live: sweep.events, loaded: true, error: false });
        },
        () => {
          if (over || controller.signal.aborted) return;
          clearTimeout(guard);
          setState({ live: [], loaded: true, error: true });
        },
      );
      return () => {
        clearTimeout(guard);
        controller.abort();
      };
      // The key stands for the query's fields.
    }, [key, enabled]);
    return state;
  }

  /**
   * The views of the tree's nodes. Cached pages show at once; the others are
   * read (one immediate retry each) and published as they arrive once 4 s
   * have passed, or all together when the last one is in. In live-only mode
   * every node is cut from the one live sweep unless that sweep failed.
   */
  function useNodeViews({ nodes, query, eventType, liveOnly, liveSweep, context, enabled }: NodeViewsInput): NodeViews {
    const liveMode = liveOnly && !liveSweep.error;
    const nodeSet = nodes.map((node) => `${node.kind}:${node.slug}`).join(',');
    const loadKey = `${nodeSet}#${signature(query)}#${eventType}#${liveOnly ? 'live' : ''}#${liveMode}`;
    const [loaded, setLoaded] = useState<Loaded>({ key: '', pages: {}, settled: false });

    useEffect(() => {
      if (!enabled || liveMode) return undefined;
      const pagesNow: Record<string, NodePage> = {};
      const missing: TreeNode[] = [];
      for (const node of nodes) {
        const cached = cachedNodeEvents(treeNodeKey(node, query, eventType, liveOnly));
        if (cached) pagesNow[node.slug] = { events: cached, failed: false };
        else missing.push(node);
      }
      if (missing.length === 0) {
        setLoaded({ key: loadKey, pages: pagesNow, settled: true });
        return undefined;
      }
      const controller = new AbortController();
      let progressive = false;
      let left = missing.length;
      const publish = (settled: boolean) => setLoaded({ key: loadKey, pages: { ...pagesNow }, settled });
      const timer = setTimeout(() => {
        progressive = true;
        publish(false);
      }, PUBLISH_AFTER_MS);
      for (const node of missing) {
        const key = treeNodeKey(node, query, eventType, liveOnly);
        const params = nodeParams(node, query, liveOnly);
        const once = () =>
          readNodePage(key, params, controller.signal).then(
            (page) => (page.failed ? null : page),
            () => null,
          );
        void once()
          .then((page) => page ?? once())
          .then((page) => {
            if (controller.signal.aborted) return;
            pagesNow[node.slug] = page ?? { events: [], failed: true };
            left--;
            if (left === 0) {
              clearTimeout(timer);
              publish(true);
            } else if (progressive) publish(false);
          });
      }
      return () => {
        clearTimeout(timer);
        controller.abort();
      };
      // The load key stands for the nodes, the query's signature, the type and the mode.
    }, [loadKey, enabled]);

    return useMemo(() => {
      const at = now();
      const current = loaded.key === loadKey;
      const views: Record<string, NodeView> = {};
      for (const node of nodes) {
        let events: readonly GammaEventRecord[] | null = null;
        let isLoaded = false;
        let error = false;
        if (liveMode) {
          events = liveWithTag(liveSweep.live, node.slug);
          isLoaded = liveSweep.loaded;
        } else if (current && loaded.pages[node.slug]) {
          const page = loaded.pages[node.slug]!;
          events = page.events;
          isLoaded = true;
          error = page.failed;
        }
        const shown = events ? filterEvents(events, context, at) : [];
        views[node.slug] = {
          shown,
          total: shown.length,
          live: shown.filter((event) => isLiveEvent(event, at)).length,
          loaded: isLoaded,
          error,
        };
      }
      const ready = enabled && (liveMode || current) && (!liveOnly || liveSweep.loaded || liveSweep.error);
      return { views, ready, settled: ready && (liveMode || loaded.settled) };
    }, [loaded, loadKey, liveMode, liveSweep, context, enabled]);
  }

  return { readNodePage, cachedNodeEvents, useLiveSweep, useNodeViews, enqueue };
}

const IDLE: LiveSweepState = Object.freeze({
  live: Object.freeze([]) as readonly GammaEventRecord[],
  loaded: false,
  error: false,
});

export type NodeLoaders = ReturnType<typeof createNodeLoaders>;

/** The window's loaders, over the page's gamma reads. */
export const pageNodeLoaders: NodeLoaders = createNodeLoaders({
  readNavigatorEvents: navigatorReads.readNavigatorEvents,
  readLiveSweep: navigatorReads.readLiveSweep,
});

export const { readNodePage, cachedNodeEvents, useLiveSweep, useNodeViews } = pageNodeLoaders;

// ---- helpers ---------------------------------------------------------------

/** The live events carrying the tag. */
export const liveWithTag = (events: readonly GammaEventRecord[], slug: string): GammaEventRecord[] =>
  events.filter((event) => hasTag(event, slug));

/** How many live events pass the filters (live only) and carry one of the nodes' tags. */
export function liveCountForNodes(
  events: readonly GammaEventRecord[],
  nodes: readonly TreeNode[],
  context: FilterContext,
  now: number = Date.now(),
): number {
  const shown = filterEvents(events, { ...context, liveOnly: true }, now);
  return shown.filter((event) => isLiveEvent(event, now) && nodes.some((node) => hasTag(event, node.slug))).length;
}

export const nodeHasEvents = (view: NodeView | null | undefined): boolean =>
  !!view && view.loaded && !view.error && view.shown.length > 0;

export const nodeIsEmpty = (view: NodeView | null | undefined): boolean =>
  !!view && view.loaded && !view.error && view.shown.length === 0;
