import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn();
vi.mock('../shell/native', () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const { reportMarketOpenPhases } = await import('./market-open-timing');

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('market-open timing', () => {
  it('sends the phases to record_market_open once and swallows its refusal', async () => {
    invoke.mockRejectedValue('Command record_market_open not found');
    reportMarketOpenPhases({ openedAt: Date.now() - 100, timeOrigin: Date.now(), requestFrame: null });
    vi.advanceTimersByTime(2_000);
    await Promise.resolve();
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke.mock.calls[0]?.[0]).toBe('record_market_open');
    expect(invoke.mock.calls[0]?.[1]).toMatchObject({ phases: { seedMs: 100, owed: 0 } });
  });
});
