import { describe, expect, it } from 'vitest';
import { binary, deepFreeze } from '../marketChannel/fixtures';
import { cancellation, placement, update } from './fixtures/user-channel';
import { START, userWorld } from './test-kit';

const record = (updates: readonly Record<string, unknown>[]) =>
  (updates[0]?.uo as Record<string, unknown>[] | undefined)?.[0];

describe('mapOrderEvent', () => {
  it('writes the order in the compact keys of a bet record', () => {
    const { mapping } = userWorld();
    expect(mapping.mapOrderEvent(deepFreeze({ ...placement }), binary)).toEqual([
      {
        id: 'tmatch-y',
        uo: [
          {
            id: '0xorder1',
            p: 0.43,
            s: 10,
            side: 'B',
            rawSide: 'BUY',
            _rawTokenId: 'tmatch-y',
            status: 'E',
            pd: 1_765_886_400_000,
            sm: 0,
            sr: 10,
            sc: 0,
            sl: 0,
            sv: 0,
            rfo: '0xorder1',
            _source: 'ws-order',
            _lifecycleState: 'live',
          },
        ],
      },
    ]);
  });

  it('completes a cancelled order, marks it cancelled and then drops its later messages', () => {
    const { mapping, latches } = userWorld();
    expect(record(mapping.mapOrderEvent(cancellation))).toMatchObject({ status: 'EC', sm: 4, sr: 0, sc: 6 });
    expect(latches.isCancelConfirmed('0xorder1')).toBe(true);
    expect(mapping.mapOrderEvent(update)).toEqual([]);
  });

  it('maps an optimistic order even when its id is cancelled, and its cancellation marks nothing', () => {
    const { mapping, latches } = userWorld();
    const synthetic = { ...cancellation, id: '0xsynth', _source: 'synthetic-order', _lifecycleState: 'pending-cancel' };
    expect(record(mapping.mapOrderEvent(synthetic))).toMatchObject({
      status: 'EC',
      _source: 'synthetic-order',
      _lifecycleState: 'pending-cancel',
    });
    expect(latches.isCancelConfirmed('0xsynth')).toBe(false);

    latches.noteCancelRequested('0xsynth');
    expect(mapping.mapOrderEvent({ ...synthetic, type: 'PLACEMENT', status: 'LIVE' })).toHaveLength(1);
    expect(mapping.mapOrderEvent({ ...placement, id: '0xsynth' })).toEqual([]);
  });

  it('finds the intent of an order not yet known by id under its pending key, snapped to the grid', () => {
    const { mapping, intents } = userWorld();
    const intent = { displayRunnerId: 'tmatch-y', displaySide: 'lay', displayPrice: 0.5734, displayTick: 0.01 };
    intents.set('pending:tmatch-y:BUY', intent as never);
    const [first] = mapping.mapOrderEvent(placement);
    expect(first?._displayIntent).toEqual({ ...intent, displayPrice: 0.57 });
    expect(record([first ?? {}])?._displayIntent).toEqual({ ...intent, displayPrice: 0.57 });

    // The order's own intent comes before the cache.
    const own = { displayRunnerId: 'tmatch-n', displaySide: 'back', displayPrice: 0.41 };
    expect(mapping.mapOrderEvent({ ...placement, _displayIntent: own })[0]?._displayIntent).toEqual(own);
  });

  it.each([
    ['seconds', 1_700_000_000, 1_700_000_000_000],
    ['milliseconds', 1_700_000_000_000, 1_700_000_000_000],
    ['a date text', '2026-12-16T12:00:00Z', Date.UTC(2026, 11, 16, 12)],
    ['nothing readable', 'soon', START],
  ])('dates an order placed at %s', (_what, createdAt, pd) => {
    const { mapping } = userWorld();
    expect(record(mapping.mapOrderEvent({ ...placement, created_at: createdAt }))?.pd).toBe(pd);
  });

  it.each([
    ['matched the whole size', { size_matched: '10' }, { status: 'EC', sr: 0 }],
    ['reported complete', { status: 'EXECUTION_COMPLETE', size_remaining: '2' }, { status: 'EC', sr: 2 }],
    ['remaining as given', { size_remaining: '3' }, { status: 'E', sr: 3 }],
    ['no size at all', { original_size: undefined, size: undefined }, { status: 'EC', sr: 0, sc: 0 }],
    [
      'a text size and matched amount',
      { original_size: undefined, size: '8', size_matched: undefined, matched_amount: '2' },
      { s: 8, sm: 2, sr: 6 },
    ],
    ['an unreadable price', { price: 'n/a' }, { status: 'E' }],
  ])('classifies an order that %s', (_what, fields, expected) => {
    const { mapping } = userWorld();
    const mapped = record(mapping.mapOrderEvent({ ...placement, ...fields }));
    expect(mapped).toMatchObject(expected);
    if ('price' in fields) expect(mapped && 'p' in mapped).toBe(false);
  });

  it.each([
    ['no token', { asset_id: '' }],
    ['no id', { id: undefined }],
    ['no side code', { side: 'HOLD' }],
  ])('yields nothing for %s', (_what, fields) => {
    expect(userWorld().mapping.mapOrderEvent({ ...placement, ...fields })).toEqual([]);
  });

  it('reads an order nested in its message and keeps the message kind', () => {
    const { mapping } = userWorld();
    const nested = {
      _channel: 'user',
      event_type: 'order',
      type: 'cancellation',
      order: { ...placement, type: undefined, status: 'LIVE' },
    };
    expect(record(mapping.mapOrderEvent(nested))).toMatchObject({ status: 'EC', sc: 10 });
  });
});
