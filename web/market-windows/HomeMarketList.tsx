// The home page's market list until the navigator's board takes its place:
// the board's events with their markets, each with an "Open" button that
// opens (or focuses) the market's window.

import { useEffect, useState } from 'react';

import { navigatorReads, type GammaEventRecord } from '../navigator/gamma';
import { showErrorToast } from '../session/connection/toast-gate';
import { useUserSettings } from '../settings/UserSettingsProvider';
import { OPEN_FAILED_TOAST } from './market-functions';
import { useMarketFunctions } from './MarketFunctionsProvider';
import { openMarketViewWindow } from './openers';

type Fields = Record<string, unknown>;

const fieldsOf = (v: unknown): Fields | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Fields) : null;
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

type Board = { state: 'reading' } | { state: 'read'; events: GammaEventRecord[] } | { state: 'failed' };

/** A record the market window can start from when the market service cannot build one yet. */
export function plainMarketRecord(market: Fields, event: Fields): Fields {
  const conditionId = text(market.conditionId);
  return {
    ...market,
    id: conditionId,
    marketId: conditionId,
    marketName: text(market.groupItemTitle) || text(market.question),
    event: { id: text(event.id), name: text(event.title) },
  };
}

export interface HomeMarketListProps {
  readEvents?: () => Promise<GammaEventRecord[]>;
  openWindow?: typeof openMarketViewWindow;
  now?: () => number;
}

export function HomeMarketList({
  readEvents = () => navigatorReads.readNavigatorEvents({ limit: 24 }),
  openWindow = openMarketViewWindow,
  now = Date.now,
}: HomeMarketListProps) {
  const [board, setBoard] = useState<Board>({ state: 'reading' });
  const { marketFromMenu, noteMarketOpening } = useMarketFunctions();
  const { settings } = useUserSettings();

  useEffect(() => {
    let live = true;
    readEvents().then(
      (events) => live && setBoard({ state: 'read', events }),
      () => live && setBoard({ state: 'failed' }),
    );
    return () => {
      live = false;
    };
    // One read per mount: the navigator's board brings refreshing.
  }, []);

  const open = (market: Fields, event: Fields) => {
    const openedAt = now();
    const record = marketFromMenu({ ...market, event }, event) ?? plainMarketRecord(market, event);
    noteMarketOpening(record);
    openWindow({ settings, market: record, openedAt, readsBehind: true }).catch((error: unknown) => {
      console.error('Error opening market window:', error);
      showErrorToast(OPEN_FAILED_TOAST);
    });
  };

  if (board.state === 'reading') return <p data-testid="home-markets-reading">Reading markets…</p>;
  if (board.state === 'failed')
    return <p data-testid="home-markets-failed">Couldn't read the markets — try again later</p>;
  return (
    <section data-testid="home-markets" style={{ padding: '0 24px', color: '#e7e5e4' }}>
      {board.events.map((eventValue, i) => {
        const event = fieldsOf(eventValue) ?? {};
        const markets = (Array.isArray(event.markets) ? event.markets : [])
          .map(fieldsOf)
          .filter((m): m is Fields => m !== null);
        return (
          <div key={text(event.id) || i} data-testid="home-event" style={{ marginBottom: 12 }}>
            <h2 style={{ fontSize: 15, margin: '8px 0 4px' }}>{text(event.title)}</h2>
            {markets
              .filter((m) => text(m.conditionId) !== '')
              .map((market) => (
                <div
                  key={text(market.conditionId)}
                  data-testid="home-market"
                  data-condition-id={text(market.conditionId)}
                  style={{ display: 'flex', gap: 8, alignItems: 'center', padding: '2px 0' }}
                >
                  <span style={{ flex: 1 }}>{text(market.question) || text(market.groupItemTitle)}</span>
                  <button type="button" onClick={() => open(market, event)}>
                    Open
                  </button>
                </div>
              ))}
          </div>
        );
      })}
    </section>
  );
}
