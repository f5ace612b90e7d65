import { describe, expect, it, vi } from 'vitest';

import { spainFrance, yesNo, event } from '../lists/fixtures/events';
import { openMatchOdds } from './NavigatorRoot';

describe('"MO" on the board', () => {
  it('opens the match-odds market through the action, siblings read lazily and never failing', async () => {
    const match = spainFrance();
    const openMarket = vi.fn(async () => undefined);
    const openEvent = vi.fn();
    const siblings = vi.fn(async () => Promise.reject(new Error('down')));
    openMatchOdds(match, openMarket, openEvent, siblings);
    expect(openEvent).not.toHaveBeenCalled();
    const [market, options] = openMarket.mock.calls[0] as unknown as [Record<string, unknown>, Record<string, unknown>];
    expect(market.conditionId).toBeTruthy();
    expect(options).toMatchObject({ eventId: match.id, eventTitle: 'Spain vs France', event: match });
    expect(siblings).not.toHaveBeenCalled();
    await expect((options.siblingEventIds as () => Promise<string[]>)()).resolves.toEqual([]);
  });

  it('opens the event dialog when the event has no open match-odds market', () => {
    const totals = event('Spain vs France', [
      yesNo('O/U 2.5', 0.5, { sportsMarketType: 'totals', question: 'Spain vs France: O/U 2.5' }),
    ]);
    const openMarket = vi.fn(async () => undefined);
    const openEvent = vi.fn();
    openMatchOdds(totals, openMarket, openEvent);
    expect(openEvent).toHaveBeenCalledWith(totals);
    expect(openMarket).not.toHaveBeenCalled();
  });
});
