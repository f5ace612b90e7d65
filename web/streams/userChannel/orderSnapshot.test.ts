import { describe, expect, it, vi } from 'vitest';
import { createOrderSnapshotBuilder } from './orderSnapshot';

describe('buildOrderSnapshotMessage', () => {
  const snapshot = { marketId: 'm', orc: [{ id: 'r1', _displayOrderSnapshot: true }] };

  it.each([
    ['no market id', { runners: [{ id: 'r1' }] }, snapshot, null],
    ['a builder that finds no runners', { conditionId: 'c1' }, null, null],
    [
      'a market known by number',
      { marketId: 42, runners: [{ id: 'r1' }] },
      snapshot,
      { _stream: 'ridivedaza', _channel: 'user', event_type: 'order_snapshot', market: '42', snapshot },
    ],
  ])('gives the envelope or null for %s', (_what, market, built, expected) => {
    const buildOrderSnapshot = vi.fn(() => built);
    const message = createOrderSnapshotBuilder({ buildOrderSnapshot })({ market, positionsOnly: true });
    expect(message).toEqual(expected);
    if (expected)
      expect(buildOrderSnapshot).toHaveBeenCalledWith(
        expect.objectContaining({ market, positionsOnly: true, openBets: [] }),
      );
  });
});
