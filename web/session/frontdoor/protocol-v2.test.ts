import { describe, expect, it } from 'vitest';
import {
  collectV2Tokens,
  createTokenRegistry,
  isSiblingToken,
  isV2FeatureOff,
  isV2Market,
  isV2Order,
  isV2Record,
  normalizeProtocolVersion,
  normalizeV2Payload,
  readV2Features,
  registerV2Tokens,
  toBytes31ConditionId,
  tokenProtocol,
} from './protocol-v2';

describe('switches and versions', () => {
  it('keeps both features on unless the build turns one off', () => {
    expect(readV2Features({})).toEqual({ orders: true, merge: true });
    const features = readV2Features({ VITE_PROTOCOL_V2_TRADING: 'false' });
    expect([
      isV2FeatureOff('orders', features),
      isV2FeatureOff('merge', features),
      isV2FeatureOff('other', features),
    ]).toEqual([true, false, true]);
  });

  it.each<[unknown, string | undefined]>([
    [' V2 ', 'v2'],
    ['v1', 'v1'],
    ['v3', undefined],
    [2, undefined],
  ])('normalizeProtocolVersion(%j)', (value, expected) => {
    expect(normalizeProtocolVersion(value)).toBe(expected);
  });
});

describe('V2 token registry', () => {
  it('registers trimmed decimal ids for V2 only', () => {
    const registry = createTokenRegistry();
    expect(registerV2Tokens([' 12 ', '0x1f', 'abc', 34], 'V2', registry)).toEqual(['12', '34']);
    expect(registerV2Tokens(['56'], 'v1', registry)).toEqual([]);
    expect([tokenProtocol('12 ', registry), tokenProtocol('56', registry), tokenProtocol(null, registry)]).toEqual([
      'v2',
      undefined,
      undefined,
    ]);
  });

  it('drops its oldest id when full, and a re-added id keeps its place', () => {
    const registry = createTokenRegistry(50_000);
    const ids = Array.from({ length: 50_000 }, (_, i) => String(i + 1));
    registerV2Tokens(ids, 'v2', registry);
    registerV2Tokens('1', 'v2', registry);
    registerV2Tokens('50001', 'v2', registry);
    expect([tokenProtocol('1', registry), tokenProtocol('2', registry), tokenProtocol('50001', registry)]).toEqual([
      undefined,
      'v2',
      'v2',
    ]);
  });
});

describe('isSiblingToken', () => {
  it.each<[unknown, unknown, boolean]>([
    ['0x10', '17', true],
    ['0x10', '16', true],
    ['16', '0x12', false],
    ['0', '1', false],
    ['0x0', '0', false],
    ['0x' + 'f'.repeat(64), (2n ** 256n).toString(), true],
    ['0x' + 'f'.repeat(65), '1', false],
    ['1'.repeat(79), '1', false],
    ['0x10', 'seventeen', false],
  ])('(%s, %s)', (condition, token, expected) => {
    expect(isSiblingToken(condition, token)).toBe(expected);
  });
});

describe('V2 records, markets and orders', () => {
  const registry = () => {
    const r = createTokenRegistry();
    registerV2Tokens(['900'], 'v2', r);
    return r;
  };

  it.each<[string, unknown, boolean]>([
    ['a version field', { marketVersion: 'V2' }, true],
    ['a registered token in JSON text', { clobTokenIds: '["1","900"]' }, true],
    ['a registered route token', { layRoute: { tokenId: '900' } }, true],
    ['a question token next to the condition', { conditionId: '0x10', questionTokenIds: { yes: '17' } }, true],
    ['plain tokens', { clobTokenIds: ['1', '2'], conditionId: '0x10', tokenId: '5' }, false],
    ['broken JSON text', { tokenIds: '["900"' }, false],
    ['not a record', ['900'], false],
  ])('isV2Record: %s', (_, record, expected) => {
    expect(isV2Record(record, registry())).toBe(expected);
  });

  it('finds a V2 runner inside a market, as a list or keyed', () => {
    expect(isV2Market({ runners: [{ tokenId: '1' }, { version: 'v2' }] }, registry())).toBe(true);
    expect(isV2Market({ runners: { a: { tokenId: '900' } } }, registry())).toBe(true);
    expect(isV2Market({ runners: [{ tokenId: '1' }] }, registry())).toBe(false);
  });

  it('judges an order by its token, else by its runner and market', () => {
    const r = registry();
    expect(isV2Order('17', ['0x10'], undefined, undefined, r)).toBe(true);
    expect(isV2Order(undefined, [], { tokenIds: ['3', '900'] }, undefined, r)).toBe(true);
    expect(isV2Order('5', [], { tokenId: '5' }, { marketVersion: 'v2' }, r)).toBe(true);
    expect(isV2Order('5', ['0x10'], { tokenId: '5' }, {}, r)).toBe(false);
  });

  it('collects and registers the passing tokens, every runner token for a V2 runner', () => {
    const r = registry();
    expect(collectV2Tokens('17', [], undefined, { conditionId: '0x10' }, r)).toEqual(['17']);
    expect(tokenProtocol('17', r)).toBe('v2');
    expect(collectV2Tokens(undefined, [], { version: 'v2', clobTokenIds: ['7', '8'] }, undefined, r)).toEqual([
      '7',
      '8',
    ]);
    expect(collectV2Tokens('5', ['0x10'], { tokenId: '5' }, undefined, r)).toEqual([]);
    expect(tokenProtocol('5', r)).toBeUndefined();
  });
});

describe('normalizeV2Payload', () => {
  it('fills clobTokenIds of V2 records in events, data and nested markets', () => {
    const payload = {
      data: [{ version: 'V2 ', positionIds: ['1', '2'] }],
      events: [
        { markets: [{ version: 'v2', positionIds: '["3"]', markets: [{ version: 'v2', positionIds: ['4'] }] }] },
      ],
    };
    normalizeV2Payload(payload);
    expect(payload.data[0]).toMatchObject({ clobTokenIds: '["1","2"]' });
    expect(payload.events[0]?.markets[0]).toMatchObject({ clobTokenIds: '["3"]' });
    expect(payload.events[0]?.markets[0]?.markets[0]).toMatchObject({ clobTokenIds: '["4"]' });
  });

  it.each<[string, Record<string, unknown>]>([
    ['a non-decimal id', { version: 'V2', positionIds: ['1', '0x2'] }],
    ['a V1 record', { version: 'v1', positionIds: ['1'] }],
    ['no ids', { version: 'v2', positionIds: [] }],
  ])('leaves %s alone', (_, record) => {
    expect(normalizeV2Payload([record])[0]).not.toHaveProperty('clobTokenIds');
  });

  it('survives a cycle and values that are no records', () => {
    const event: Record<string, unknown> = { version: 'v2', positionIds: ['9'] };
    event.markets = [event, null, 3];
    expect(normalizeV2Payload(event)).toMatchObject({ clobTokenIds: '["9"]' });
    expect(normalizeV2Payload('text')).toBe('text');
  });
});

describe('toBytes31ConditionId', () => {
  const v2 = '0x' + 'ab'.repeat(31) + '00';
  it.each<[unknown, string | undefined]>([
    [v2, '0x' + 'ab'.repeat(31)],
    ['0x' + 'ab'.repeat(32), undefined],
    [v2.slice(0, -2), undefined],
    [null, undefined],
  ])('(%s)', (id, expected) => {
    expect(toBytes31ConditionId(id)).toBe(expected);
  });
});
