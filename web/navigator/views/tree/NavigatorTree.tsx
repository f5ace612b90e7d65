// The navigator's outline: sport, competition (or topic), match, then the
// match's market groups. Every node starts closed but a lone branch.

import { useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import {
  buildEventTree,
  sportKeyOfPill,
  treeCounts,
  type SportNode,
  type TreeLeaf,
  type TreeNode,
} from '../../lists/tree';
import { eventStartMs, isLiveEvent } from '../../vocabulary/event-clock';
import { liveScoreLine } from '../../vocabulary/live-score';
import { sportEmoji } from '../../vocabulary/marks';
import { fieldsOf } from '../../vocabulary/records';
import { FlagMark } from '../cells';
import { LiveScoreLine } from '../LiveScoreLine';
import { clockTime, isToday, shortDay } from '../sizes';
import { EventMarketGroups, type MarketReads, type TreeOpenMarket } from './EventMarketGroups';

import './tree.css';

export interface NavigatorTreeFilters {
  selectedTagSlug: string;
  selectedSubcategorySlug: string;
  selectedEventType: string;
  showLiveOnly: boolean;
}

export interface NavigatorTreeProps {
  filters: NavigatorTreeFilters;
  isSportsCategory: boolean;
  events: readonly unknown[];
  loading?: boolean;
  loadingRest?: boolean;
  partial?: boolean;
  error?: unknown;
  complete?: boolean;
  asOf?: number | null;
  onRetry?: () => void;
  onOpenMarket: TreeOpenMarket;
  /** The market reads of the open matches; the page's own by default. */
  reads?: MarketReads;
  now?: () => number;
}

const HOUR_MS = 3_600_000;
const DAY_MS = 24 * HOUR_MS;
const indent = (depth: number) => ({ paddingLeft: 10 + 2 * depth });
const grouped = new Intl.NumberFormat('en-US');

/** The start of a tree match: "in 59m", "in 1h", a later date, or nothing once it has started. */
export function startsIn(start: number | null, now: number): string {
  if (start === null || start <= now) return '';
  const ahead = start - now;
  if (ahead < HOUR_MS) return `in ${Math.floor(ahead / 60_000)}m`;
  if (ahead < DAY_MS) return `in ${Math.floor(ahead / HOUR_MS)}h`;
  return shortDay(start);
}

/** "14:05" today, else "Mar 3, 14:05". */
export function asOfText(at: number, now: number): string {
  return isToday(at, now) ? clockTime(at) : `${shortDay(at)}, ${clockTime(at)}`;
}

function Counts({ node, liveOnly, now }: { node: TreeNode; liveOnly: boolean; now: number }) {
  const { total, live } = treeCounts(node, now);
  const dot = live > 0 && (
    <span className="zv-tree-live">
      <span className="zv-tree-dot" aria-hidden="true" />
      {live}
    </span>
  );
  if (liveOnly) return live > 0 ? <span className="zv-tree-counts">{dot}</span> : null;
  if (total === 0) return null;
  return (
    <span className="zv-tree-counts">
      {dot}
      <span className="zv-tree-total">{total}</span>
    </span>
  );
}

function Branch({ open, children }: { open: boolean; children: ReactNode }) {
  return open ? <div className="zv-tree-children">{children}</div> : null;
}

interface RowContext {
  liveOnly: boolean;
  now: number;
  onOpenMarket: TreeOpenMarket;
  reads: MarketReads | undefined;
}

function MatchNode({ event, ctx }: { event: unknown; ctx: RowContext }) {
  const [open, setOpen] = useState(false);
  const fields = fieldsOf(event) ?? {};
  const live = isLiveEvent(event, ctx.now);
  const line = live ? liveScoreLine(event) : null;
  const title = typeof fields.title === 'string' && fields.title.trim() !== '' ? fields.title : 'Event';
  return (
    <div>
      <button
        type="button"
        className="zv-tree-row zv-tree-match"
        style={indent(2)}
        aria-expanded={open}
        data-tree-node="match"
        data-event-id={String(fields.id ?? '')}
        onClick={() => setOpen((was) => !was)}
      >
        <span className="zv-tree-chevron">{open ? '▾' : '▸'}</span>
        {live && <span className="zv-tree-dot" aria-hidden="true" />}
        <span className="zv-truncate">{title}</span>
        <span className="zv-tree-status">
          {live ? line ? <LiveScoreLine line={line} /> : 'Live' : startsIn(eventStartMs(event), ctx.now)}
        </span>
      </button>
      <Branch open={open}>
        <EventMarketGroups
          event={event}
          depth={3}
          onOpenMarket={ctx.onOpenMarket}
          {...(ctx.reads ? { reads: ctx.reads } : {})}
        />
      </Branch>
    </div>
  );
}

function LeafNode({
  leaf,
  depth,
  variant,
  startOpen,
  ctx,
}: {
  leaf: TreeLeaf;
  depth: number;
  variant: 'league' | 'tag';
  startOpen: boolean;
  ctx: RowContext;
}) {
  const [open, setOpen] = useState(startOpen);
  return (
    <div>
      <button
        type="button"
        className="zv-tree-row zv-tree-leaf"
        style={indent(depth)}
        aria-expanded={open}
        data-tree-node="leaf"
        data-tree-key={leaf.key}
        onClick={() => setOpen((was) => !was)}
      >
        <span className="zv-tree-chevron">{open ? '▾' : '▸'}</span>
        {variant === 'league' &&
          (leaf.flag ? <FlagMark code={leaf.flag} size="0.9rem" /> : <span aria-hidden="true">•</span>)}
        <span className="zv-truncate">{leaf.label}</span>
        <Counts node={leaf} liveOnly={ctx.liveOnly} now={ctx.now} />
      </button>
      <Branch open={open}>
        {leaf.events.map((event, i) => (
          <MatchNode key={String(fieldsOf(event)?.id ?? i)} event={event} ctx={ctx} />
        ))}
      </Branch>
    </div>
  );
}

function SportRow({ node, ctx }: { node: SportNode; ctx: RowContext }) {
  const [open, setOpen] = useState(false);
  return (
    <div>
      <button
        type="button"
        className="zv-tree-row zv-tree-sport"
        style={indent(0)}
        aria-expanded={open}
        data-tree-node="sport"
        data-tree-key={node.key}
        onClick={() => setOpen((was) => !was)}
      >
        <span className="zv-tree-chevron">{open ? '▾' : '▸'}</span>
        <span aria-hidden="true">{node.icon ?? sportEmoji(node.iconSlug)}</span>
        <span className="zv-truncate">{node.label}</span>
        <Counts node={node} liveOnly={ctx.liveOnly} now={ctx.now} />
      </button>
      <Branch open={open}>
        {node.children.map((leaf) => (
          <LeafNode key={leaf.key} leaf={leaf} depth={1} variant="league" startOpen={false} ctx={ctx} />
        ))}
      </Branch>
    </div>
  );
}

type TopItem =
  { kind: 'sport'; node: SportNode } | { kind: 'leaf'; leaf: TreeLeaf; depth: number; variant: 'league' | 'tag' };

/** The top rows: the selected sport's leagues first (its own node is not drawn), then every other node. */
export function topItems(tree: readonly TreeNode[], isSports: boolean, selectedSport: string | undefined): TopItem[] {
  if (!isSports) return tree.map((node) => ({ kind: 'leaf', leaf: node as TreeLeaf, depth: 0, variant: 'tag' }));
  const selected = tree.find((node): node is SportNode => node.kind === 'sport' && node.key === selectedSport);
  const items: TopItem[] = (selected?.children ?? []).map((leaf) => ({
    kind: 'leaf',
    leaf,
    depth: 1,
    variant: 'league',
  }));
  for (const node of tree) {
    if (node === selected) continue;
    if (node.kind === 'sport' && node.children.length > 0) items.push({ kind: 'sport', node });
    else if (node.kind === 'leaf') items.push({ kind: 'leaf', leaf: node, depth: 0, variant: 'tag' });
  }
  return items;
}

export function NavigatorTree({
  filters,
  isSportsCategory,
  events,
  loading = false,
  loadingRest = false,
  partial = false,
  error,
  complete = false,
  asOf,
  onRetry,
  onOpenMarket,
  reads,
  now: clock = Date.now,
}: NavigatorTreeProps) {
  const { t } = useTranslation();
  const now = clock();
  const tree = useMemo(
    () => buildEventTree(events, isSportsCategory, filters.selectedTagSlug),
    [events, isSportsCategory, filters.selectedTagSlug],
  );
  const liveOnly = isSportsCategory && filters.selectedEventType !== 'futures' && filters.showLiveOnly;
  const selectedSport = isSportsCategory ? sportKeyOfPill(filters.selectedSubcategorySlug) : undefined;
  const items = useMemo(() => topItems(tree, isSportsCategory, selectedSport), [tree, isSportsCategory, selectedSport]);
  const ctx: RowContext = { liveOnly, now, onOpenMarket, reads };

  if (events.length === 0) {
    let body: ReactNode;
    if (error)
      body = (
        <>
          Failed to load.{' '}
          <button type="button" className="zv-tree-link" onClick={() => onRetry?.()}>
            Retry
          </button>
        </>
      );
    else if (loading || loadingRest) body = 'Loading…';
    else body = liveOnly ? 'Nothing in play.' : 'No events match your filters.';
    return (
      <div className="zv-tree" data-testid="navigator-tree" data-tree-state={error ? 'error' : 'empty'}>
        <p className="zv-tree-note">{body}</p>
      </div>
    );
  }

  let note: string | null = null;
  if (complete && typeof asOf === 'number' && Number.isFinite(asOf))
    note = `List as of ${asOfText(asOf, now)}. It refreshes on its own.`;
  else if (!complete && partial) note = t('navigatorTree.partial');
  else if (!complete && loadingRest) note = t('navigatorTree.stillLoading', { n: grouped.format(events.length) });

  const single = items.length === 1;
  const keyOf = (item: TopItem) => (item.kind === 'sport' ? item.node.key : item.leaf.key);
  // A different branch set starts with fresh open states.
  const shape = items.map(keyOf).join('|');
  return (
    <div className="zv-tree" data-testid="navigator-tree" {...(complete ? { 'data-tree-count': events.length } : {})}>
      {note && (
        <p className="zv-tree-note" data-testid="navigator-tree-note">
          {note}
        </p>
      )}
      <div key={single ? shape : 'many'}>
        {items.map((item) =>
          item.kind === 'sport' ? (
            <SportRow key={item.node.key} node={item.node} ctx={ctx} />
          ) : (
            <LeafNode
              key={item.leaf.key}
              leaf={item.leaf}
              depth={item.depth}
              variant={item.variant}
              startOpen={single}
              ctx={ctx}
            />
          ),
        )}
      </div>
      {isSportsCategory && filters.selectedSubcategorySlug === '' && (
        <p className="zv-tree-note">Pick a sport above to jump straight to its leagues.</p>
      )}
    </div>
  );
}
