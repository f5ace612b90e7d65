import { describe, expect, it, vi } from 'vitest';

import { coinById } from '../../navigator/crypto/catalogue';
import { openNextCryptoWindow, type OpenNextDeps, type OpenNextStatus } from './open-next';

const NEXT_EVENT = {
  id: 'ev-2',
  title: 'Bitcoin Up or Down',
  markets: [{ id: '0xnext', conditionId: '0xnext', clobTokenIds: '["1","2"]' }],
};
const OWN = '0xthis:::marketView';
const OPENED = '0xnext:::marketView';

function deps(over: Partial<OpenNextDeps> = {}) {
  const calls: string[] = [];
  const statuses: OpenNextStatus[] = [];
  const log =
    <T>(name: string, value: T) =>
    async (...args: unknown[]) => {
      calls.push(`${name}${args.length > 0 && typeof args[0] === 'string' ? ` ${args[0]}` : ''}`);
      return value;
    };
  const d: OpenNextDeps = {
    label: OWN,
    settings: {},
    marketService: { openMarketById: vi.fn(async (m: Record<string, unknown>) => ({ ...m, marketId: '0xnext' })) },
    focusMarketViewWindow: log('focus', false),
    openMarketViewWindow: vi.fn(async () => {
      calls.push('open');
      return { label: OPENED };
    }),
    windowExists: log('exists', true),
    recordWindowPlace: log('record', true),
    holdSlotDecision: log('hold', true),
    releaseSlotDecision: log('release-hold', true),
    awaitWindowShown: log('await', true),
    releaseCloseGuard: () => void calls.push('release-guard'),
    closeThisWindow: log('close', undefined),
    setStatus: (s) => void statuses.push(s),
    ...over,
  };
  return { d, calls, statuses };
}

const input = (event: unknown = NEXT_EVENT, found: unknown = null) => ({
  event,
  findNext: async () => ({ status: found ? ('ready' as const) : ('missing' as const), event: found }),
  coin: coinById('btc')!,
  windowId: '15m' as const,
});

describe('openNextCryptoWindow', () => {
  it('opens the next market in this window place under the up/down name, then closes this window without asking', async () => {
    const { d, calls, statuses } = deps();
    expect(await openNextCryptoWindow(input(), d)).toBe('opened');
    expect(d.marketService?.openMarketById).toHaveBeenCalledWith(
      expect.objectContaining({
        eventId: 'ev-2',
        event: { id: 'ev-2', title: 'Bitcoin Up or Down', sourceEventIds: ['ev-2'] },
      }),
      { tradedStore: false },
    );
    expect(d.openMarketViewWindow).toHaveBeenCalledWith({
      settings: {},
      market: expect.objectContaining({ marketName: 'Bitcoin Up or Down - 15min' }),
      inheritSlotFrom: OWN,
    });
    expect(calls).toEqual([
      'focus',
      `record ${OWN}`,
      'open',
      `exists ${OPENED}`,
      `hold ${OWN}`,
      `await ${OPENED}`,
      'release-guard',
      'close',
    ]);
    expect(statuses).toEqual(['opening', 'opened']);
  });

  it('focuses a next market that is open already, and this window still closes', async () => {
    const { d, calls } = deps({ focusMarketViewWindow: async () => true });
    expect(await openNextCryptoWindow(input(), d)).toBe('focused');
    expect(d.openMarketViewWindow).not.toHaveBeenCalled();
    expect(calls).toEqual(['release-guard', 'close']);
  });

  it('fails and leaves this window open when the new one was not shown and is gone', async () => {
    let exists = true;
    const { d, calls, statuses } = deps({
      awaitWindowShown: async () => {
        exists = false;
        return false;
      },
      windowExists: async () => exists,
    });
    expect(await openNextCryptoWindow(input(), d)).toBeNull();
    expect(statuses.at(-1)).toBe('failed');
    expect(calls).toContain(`release-hold ${OWN}`);
    expect(calls).not.toContain('close');
    expect(calls).not.toContain('release-guard');
  });

  it('still moves on when the slot calls fail: they read as false', async () => {
    const refuse = async () => {
      throw new Error('unknown command');
    };
    const { d, calls } = deps({ recordWindowPlace: refuse, holdSlotDecision: refuse, awaitWindowShown: refuse });
    expect(await openNextCryptoWindow(input(), d)).toBe('opened');
    expect(calls.slice(-2)).toEqual(['release-guard', 'close']);
  });

  it.each([
    ['no next event', input(null, null), {}, 'missing'],
    ['no market service', input(), { marketService: null }, 'failed'],
    [
      'a market that cannot be read',
      input(),
      { marketService: { openMarketById: async (): Promise<unknown> => null } },
      'failed',
    ],
    [
      'no window opened',
      input(),
      { openMarketViewWindow: async (): Promise<{ label: string } | null> => null },
      'failed',
    ],
    [
      'a read that throws',
      input(),
      {
        marketService: {
          openMarketById: async (): Promise<unknown> => {
            throw new Error('down');
          },
        },
      },
      'failed',
    ],
  ] as const)('gives "%s" a status and keeps this window', async (_, given, over, status) => {
    const { d, calls, statuses } = deps(over as Partial<OpenNextDeps>);
    expect(await openNextCryptoWindow(given, d)).toBeNull();
    expect(statuses.at(-1)).toBe(status);
    expect(calls).not.toContain('close');
  });

  it('looks the next event up when none is known yet', async () => {
    const { d } = deps();
    expect(await openNextCryptoWindow(input(null, NEXT_EVENT), d)).toBe('opened');
  });
});
