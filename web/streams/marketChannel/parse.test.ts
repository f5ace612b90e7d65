import { describe, expect, it } from 'vitest';
import { deepFreeze, line } from './fixtures';
import { parseStreamEvents } from './parse';

describe('parseStreamEvents', () => {
  it('splits text on CR LF and skips blank and non-JSON pieces', () => {
    const text = [
      line({ event_type: 'book', asset_id: 'a' }),
      '',
      '  ',
      '{"torn":',
      'PONG',
      line({ event_type: 'book', asset_id: 'b' }),
    ].join('\r\n');
    expect(parseStreamEvents(text).map((record) => record.assetId)).toEqual(['a', 'b']);
    expect(parseStreamEvents('')).toEqual([]);
    expect(parseStreamEvents('\r\n')).toEqual([]);
  });

  it('opens an envelope, putting the stream and channel in front of members that win', () => {
    const envelope = deepFreeze({
      _stream: 'ridivedaza',
      _channel: 'user',
      payload: [{ event_type: 'trade', _channel: 'market', asset_id: 't' }, null, 0, 'loose text', { type: 'order' }],
    });
    const raws = parseStreamEvents(envelope).map((record) => record.raw);
    expect(raws).toEqual([
      { _stream: 'ridivedaza', _channel: 'market', event_type: 'trade', asset_id: 't' },
      'loose text',
      { _stream: 'ridivedaza', _channel: 'user', type: 'order' },
    ]);
    expect(Object.keys(raws[0] as object).slice(0, 2)).toEqual(['_stream', '_channel']);
    // A single payload object, and a falsy channel that is left out.
    expect(parseStreamEvents({ _stream: 'ridivedaza', _channel: '', payload: { event_type: 'book' } })[0]?.raw).toEqual(
      {
        _stream: 'ridivedaza',
        event_type: 'book',
      },
    );
    // Lists are flattened; a message that is no envelope stays itself.
    const own = { _stream: 'other', payload: 1 };
    expect(parseStreamEvents([[own], null]).map((record) => record.raw)).toEqual([own]);
  });

  it.each([
    [{ event_type: ' price_change ' }, 'price_change', 'price_change', true],
    [{ event_type: '', type: 'PLACEMENT' }, 'order', 'PLACEMENT', true],
    [{ type: 'update' }, 'order', 'update', true],
    [{ type: 'CANCELATION' }, 'order', 'CANCELATION', true],
    [{ event_type: 'Trade', type: 'PLACEMENT' }, 'trade', 'Trade', true],
    [{ event_type: 'Orders_Reset' }, 'orders_reset', 'Orders_Reset', true],
    [{ event_type: 'Heartbeat_Thing' }, 'heartbeat_thing', 'Heartbeat_Thing', false],
    [{ event_type: '   ' }, null, null, false],
    [{}, null, null, false],
  ])('names %j as %s', (message, eventType, rawEventType, known) => {
    expect(parseStreamEvents(message)[0]).toMatchObject({ eventType, rawEventType, isKnownEventType: known });
  });

  it.each([
    ['the message market first', { market: 'm', condition_id: 'c', order: { market: 'o' } }, 'm'],
    ['the condition id', { condition_id: ' c ' }, 'c'],
    ['the snapshot condition, then its market id', { snapshot: { marketId: 'sm', conditionId: 'sc' } }, 'sc'],
    ['the snapshot market id', { snapshot: { marketId: 'sm' } }, 'sm'],
    ['the order part', { order: { condition_id: 'oc' }, trade: { market: 't' } }, 'oc'],
    ['a list is no order part', { order: [{ market: 'x' }], trade: { market: 't' } }, 't'],
    ['the first maker order', { trade: { maker_orders: [{ condition_id: 'mk' }, { market: 'later' }] } }, 'mk'],
    ['nothing', { market: '  ' }, null],
  ])('finds the market id from %s', (_name, message, marketId) => {
    expect(parseStreamEvents(message)[0]?.marketId).toBe(marketId);
  });

  it('finds the asset id and the time in their look-up orders', () => {
    const [record] = parseStreamEvents({
      created_at: 'c1',
      order: { created_at: 'c2' },
      trade: { asset_id: 'ta', timestamp: 't3', maker_orders: [{ asset_id: 'ma' }] },
    });
    expect(record).toMatchObject({ assetId: 'ta', timestamp: 'c1' });
    const [onlyTrade] = parseStreamEvents({ trade: { created_at: 't4', maker_orders: [{ asset_id: 'ma' }] } });
    expect(onlyTrade).toMatchObject({ assetId: 'ma', timestamp: 't4' });
    expect(parseStreamEvents({ event_type: 'book' })[0]).toMatchObject({
      assetId: null,
      marketId: null,
      timestamp: null,
    });
  });
});
