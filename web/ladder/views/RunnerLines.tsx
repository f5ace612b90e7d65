// The runner header's team badge and its line steps: the team logo of the
// runner's name, and for a totals or spread market arrows to the next higher
// and lower line of the same family, which replace the shown market.

import { useCallback, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';

import { MarketFunctionsContext } from '../../market-windows/MarketFunctionsProvider';
import { useBadgeImage } from '../../market-windows/badge-image';
import { ServicesContext } from '../../orders/views/ServicesProvider';
import { CoreContext } from '../../session/core/CoreProvider';
import { AUX_BASE, BADGE_HOSTS } from '../../sports/aux-host/client';
import {
  BADGE_PX,
  createEventInfoCache,
  FLAG_SIZE,
  isCountryFlag,
  lineKind,
  lineSteps,
  runnerTeamLogo,
  type EventInfoRequest,
  type LineStep,
} from '../event-lines';
import { useLadderEnvironment } from './ladder-environment';

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.map(text).filter((t) => t !== '') : []);

/**
 * What the badge and the steps read of the market, as one text: the header
 * renders again when these change, never on a price move.
 */
function linesKeyOf(market: unknown): string {
  const m = fieldsOf(market) ?? {};
  const event = fieldsOf(m.event) ?? {};
  return JSON.stringify({
    marketId: text(m.marketId),
    conditionId: text(m.conditionId),
    id: text(m.id),
    sportsMarketType: text(m.sportsMarketType),
    line: m.line ?? null,
    groupItemThreshold: text(m.groupItemThreshold),
    groupItemTitle: text(m.groupItemTitle),
    marketName: text(m.marketName),
    question: text(m.question),
    active: m.active,
    closed: m.closed,
    status: text(m.status),
    event: {
      id: text(event.id) || text(m.eventId),
      sourceEventIds: texts(event.sourceEventIds).length > 0 ? texts(event.sourceEventIds) : texts(m.sourceEventIds),
      sports: { teams: fieldsOf(event.sports)?.teams ?? [] },
    },
  });
}

/** The market record the header reads, re-read only when its line and team fields change. */
function useLinesMarket(marketId: string): Fields {
  const { store } = useLadderEnvironment();
  const subscribe = useCallback((listener: () => void) => store.subscribe(listener, marketId), [store, marketId]);
  const key = useSyncExternalStore(subscribe, () => linesKeyOf(store.getSnapshot()[marketId]));
  return useMemo(() => JSON.parse(key) as Fields, [key]);
}

export function RunnerBadge({ marketId, runnerName }: { marketId: string; runnerName: string }) {
  const market = useLinesMarket(marketId);
  const address = useMemo(
    () => runnerTeamLogo(market.event, runnerName, { auxBase: AUX_BASE, allowedHosts: BADGE_HOSTS }),
    [market, runnerName],
  );
  const image = useBadgeImage(address);
  if (!address || !image) return null;
  const flag = isCountryFlag(address);
  return (
    <img
      data-testid="runner-badge"
      src={image}
      alt=""
      width={flag ? FLAG_SIZE.width : BADGE_PX}
      height={flag ? FLAG_SIZE.height : BADGE_PX}
      style={{ flex: '0 0 auto', objectFit: 'cover', borderRadius: flag ? 2 : 0 }}
      // A broken image hides itself.
      onError={(e) => {
        e.currentTarget.style.display = 'none';
      }}
    />
  );
}

type ReadEventInfo = (request: EventInfoRequest) => Promise<unknown[]>;

// One cache per market service: every panel of the window shares its reads.
const caches = new WeakMap<object, ReadEventInfo>();

function eventReaderOf(service: unknown): ReadEventInfo | null {
  const s = fieldsOf(service);
  const fn = s?.getSingleEventInfo;
  if (!s || typeof fn !== 'function') return null;
  let cache = caches.get(s);
  if (!cache) {
    cache = createEventInfoCache((r) =>
      Promise.resolve(
        fn.call(s, {
          eventId: r.eventId,
          eventIds: r.sourceEventIds && r.sourceEventIds.length > 0 ? r.sourceEventIds : [r.eventId],
          exchangeToken: r.exchangeToken ?? null,
          exchange: r.exchange,
          locale: r.language,
        }),
      ),
    );
    caches.set(s, cache);
  }
  return cache;
}

/** The event's markets for the line steps; none until read, and none when the read fails. */
function useEventMarketsForLines(market: Fields): unknown[] {
  const services = useContext(ServicesContext);
  const core = useContext(CoreContext);
  const { settings } = useLadderEnvironment();
  const read = eventReaderOf(services?.marketService);
  const event = fieldsOf(market.event) ?? {};
  const eventId = text(event.id);
  const language = text(fieldsOf(settings.global)?.language);
  const wanted = lineKind(market) !== null && eventId !== '' && read !== null;
  const requestKey = wanted
    ? JSON.stringify([
        eventId,
        texts(event.sourceEventIds),
        core?.exchangeToken ?? null,
        core?.exchange ?? '',
        language,
      ])
    : '';
  const [held, setHeld] = useState<{ key: string; markets: unknown[] }>({ key: '', markets: NONE });
  const request = useRef<EventInfoRequest | null>(null);
  request.current = wanted
    ? {
        eventId,
        sourceEventIds: texts(event.sourceEventIds),
        exchangeToken: core?.exchangeToken ?? '',
        exchange: typeof core?.exchange === 'string' ? core.exchange : text(fieldsOf(core?.exchange)?.id),
        language,
      }
    : null;
  useEffect(() => {
    const asked = request.current;
    if (requestKey === '' || !read || !asked) return undefined;
    let current = true;
    // The cache answers every failure with no markets, so nothing throws here.
    void read(asked).then((markets) => {
      if (current) setHeld({ key: requestKey, markets });
    });
    return () => {
      current = false;
    };
  }, [requestKey, read]);
  return held.key === requestKey && requestKey !== '' ? held.markets : NONE;
}

const NONE: unknown[] = [];

const stepTitle = (kind: 'totals' | 'spread', step: LineStep) =>
  `${kind === 'totals' ? 'Over/Under' : 'Spread'} ${step.label}`;

/** Up and down arrows to the market's next higher and lower line; nothing for other markets. */
export function RunnerLineSteps({ marketId }: { marketId: string }) {
  const market = useLinesMarket(marketId);
  const functions = useContext(MarketFunctionsContext);
  const markets = useEventMarketsForLines(market);
  const kind = lineKind(market);
  const { next, prev } = useMemo(() => lineSteps(markets, market), [markets, market]);
  if (!kind || !functions || (!next && !prev)) return null;
  const go = (step: LineStep) => void Promise.resolve(functions.replaceMarket(step.market, market)).catch(() => {});
  const arrow = (step: LineStep | null, glyph: string, testId: string) =>
    step && (
      <button
        type="button"
        data-testid={testId}
        title={stepTitle(kind, step)}
        aria-label={stepTitle(kind, step)}
        onClick={() => go(step)}
        style={{ fontSize: 9, lineHeight: 1, padding: '0 2px', minWidth: 12 }}
      >
        {glyph}
      </button>
    );
  return (
    <span data-testid="runner-line-steps" style={{ display: 'inline-flex', flexDirection: 'column', gap: 1 }}>
      {arrow(next, '▲', 'runner-line-up')}
      {arrow(prev, '▼', 'runner-line-down')}
    </span>
  );
}
