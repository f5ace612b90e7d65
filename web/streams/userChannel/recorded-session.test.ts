// A trading session recorded from the simulator by its capture program
// (tools/exchange-sim/docs/trading.md, "Capture"): the stream-data payloads a
// market window received, in order, through the real grouping, routing and
// user-channel mapping. Made again with the command in that page whenever the
// simulator's wire shapes change.

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { buildSingleMarket } from '../catalogue/builders';
import { fixture, yesNo } from '../catalogue/fixtures/markets';
import type { DisplayMarket } from '../catalogue/types';
import { groupStreamChanges } from '../marketChannel/group';
import { deepFreeze } from '../marketChannel/fixtures';
import { routeRunnerChanges } from '../marketChannel/route';
import type { TokenUpdate } from '../marketChannel/types';
import { registerUserChannelBranches } from './index';
import { userWorld } from './test-kit';

interface Recorded {
  market: string;
  assets: [string, string];
  events: { event: string; label: string; payload: string }[];
}

const session = JSON.parse(
  readFileSync(fileURLToPath(new URL('../intake/fixtures/trading-session.json', import.meta.url)), 'utf8'),
) as Recorded;

const lines = session.events.flatMap((e) => e.payload.split('\r\n').filter(Boolean));
const userMessages = lines.map((l) => JSON.parse(l) as Record<string, unknown>).filter((m) => m._channel === 'user');
const owner = String(userMessages[0]?.owner);
const wallet = String(userMessages[0]?.maker_address).toLowerCase();

const [yes, no] = session.assets;
const gammaMarket = yesNo(session.market, { clobTokenIds: JSON.stringify(session.assets) });
const market = deepFreeze(buildSingleMarket(fixture('Alder vs. Birch', [gammaMarket]), gammaMarket) as DisplayMarket);

describe('a recorded trading session', () => {
  it('holds whole lines of both channels, the user events in the order the exchange sent them', () => {
    expect(session.events.every((e) => e.event === `stream-data//${e.label}` && e.payload.endsWith('\r\n'))).toBe(true);
    expect(new Set(lines.map((l) => (JSON.parse(l) as { _channel: string })._channel))).toEqual(
      new Set(['market', 'user']),
    );
    expect(userMessages.map((m) => `${m.event_type} ${m.event_type === 'order' ? m.type : m.status}`)).toEqual([
      'order PLACEMENT',
      'trade MATCHED',
      'order UPDATE',
      'trade MINED',
      'trade CONFIRMED',
      'order CANCELLATION',
      'trade MATCHED',
      'trade RETRYING',
      'trade FAILED',
    ]);
  });

  it('maps to the resting order, its settled fill and a failed taker trade', () => {
    const world = userWorld({
      matchesOwner: (o) => String(o) === owner,
      matchesUserAddress: (a) => String(a).toLowerCase() === wallet,
    });
    registerUserChannelBranches(world.mapping);
    const changes: TokenUpdate[] = [];
    for (const e of session.events) {
      for (const message of groupStreamChanges({
        streamUpdate: e.payload,
        activeMarkets: { [market.marketId]: market },
      })) {
        if (message.orc)
          changes.push(...routeRunnerChanges({ market, updates: message.orc as TokenUpdate[], kind: 'orc' }));
      }
    }
    const rows = (key: 'uo' | 'mb' | 'ml') =>
      changes.flatMap((c) => (c[key] as Record<string, unknown>[] | undefined) ?? []);
    // Placed, 4 of 10 filled, then the rest cancelled.
    expect(rows('uo').map((o) => [o.status, o.sm, o.sr, o.sc])).toEqual([
      ['E', 0, 10, 0],
      ['E', 4, 6, 0],
      ['EC', 4, 0, 6],
    ]);
    // The maker fill at the order's own price, the taker's at the book's; both on the yes runner.
    expect([...rows('mb'), ...rows('ml')].map((f) => [f.traderSide, f.size, f.price, f.tokenId])).toEqual([
      ['MAKER', 4, 0.4, yes],
      ['TAKER', 5, 0.47, yes],
    ]);
    expect(changes.some((c) => c.id === no && c._userPositionDelta)).toBe(true);
    const ledger = world.deps.ledgerEntriesForToken({ conditionId: session.market, tokenId: yes }) as unknown as {
      traderSide: string;
      lifecycleStatus: string;
    }[];
    expect(ledger.map((e) => [e.traderSide, e.lifecycleStatus])).toEqual([
      ['MAKER', 'mined'],
      ['TAKER', 'failed'],
    ]);
    expect(world.deps.noteFailedTaker).toHaveBeenCalledTimes(1);
    expect(world.deps.logError).not.toHaveBeenCalled();
  });
});
