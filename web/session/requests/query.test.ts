import { describe, expect, it } from 'vitest';
import { cacheBuster, conditionList, encodeQuery, parseDataList } from './query';

describe('encodeQuery', () => {
  it.each([
    ['keeps the given order', { b: 2, a: 1 }, 'b=2&a=1'],
    ['leaves out absent values but keeps 0 and false', { a: null, b: undefined, c: '', d: 0, e: false }, 'd=0&e=false'],
    ['repeats the key of an array without its empty elements', { id: ['1', '', null, '2'] }, 'id=1&id=2'],
    ['encodes keys and values as URI components', { 'a b': 'x&y=z/é' }, 'a%20b=x%26y%3Dz%2F%C3%A9'],
    ['gives nothing for nothing', { a: [] }, ''],
  ])('%s', (_, params, text) => expect(encodeQuery(params)).toBe(text));
});

describe('conditionList', () => {
  const ids = (n: number) => Array.from({ length: n }, (_, i) => `0x${i}`);

  it.each([
    ['one id', ' 0xa ', '0xa'],
    ['trims, drops empties and repeats, first kept', ['0xb', ' 0xa', '', '0xb ', '0xa'], '0xb,0xa'],
    ['none', ['', '  '], undefined],
    ['21 ids with one repeat after trimming', [...ids(20), ` ${ids(1)[0]} `], ids(20).join(',')],
  ])('%s', (_, given, joined) => expect(conditionList(given)).toBe(joined));

  it('throws a range error for more than 20 distinct ids', () => {
    expect(() => conditionList(ids(21))).toThrow(
      new RangeError('data-api v2 takes at most 20 condition ids per request, got 21'),
    );
    expect(() => conditionList(ids(21))).toThrow(RangeError);
  });
});

it('shares a cache-buster within one period only', () => {
  expect([cacheBuster(59_999, 30_000), cacheBuster(60_000, 30_000)]).toEqual([1, 2]);
  expect([cacheBuster(1, 0), cacheBuster(1, Number.NaN), cacheBuster(1, undefined)]).toEqual([
    undefined,
    undefined,
    undefined,
  ]);
});

describe('parseDataList', () => {
  const id = (record: Record<string, unknown>) => record.id;

  it('reads data null as an empty list without a cursor', () => {
    const list = parseDataList({ data: null }, id);
    expect(list).toEqual([]);
    expect(list?.nextCursor).toBeNull();
  });

  it('maps the object elements and hides the cursor from serialisation', () => {
    const list = parseDataList(
      { data: [{ id: 1 }, 'x', null, [2], { id: 3 }], pagination: { next_cursor: 'abc' } },
      id,
    );
    expect(list).toEqual([1, 3]);
    expect(list?.nextCursor).toBe('abc');
    expect(JSON.stringify(list)).toBe('[1,3]');
    expect(Object.keys(list ?? {})).toEqual(['0', '1']);
  });

  it.each([
    ['an empty cursor', { data: [], pagination: { next_cursor: '' } }],
    ['a cursor that is not text', { data: [], pagination: { next_cursor: 5 } }],
  ])('gives a null cursor for %s', (_, answer) => expect(parseDataList(answer, id)?.nextCursor).toBeNull());

  it.each([
    ['text', 'oops'],
    ['null', null],
    ['a list', [{ id: 1 }]],
    ['an object without data', { pagination: {} }],
    ['data that is an object', { data: { id: 1 } }],
  ])('gives null for %s', (_, answer) => expect(parseDataList(answer, id)).toBeNull());
});
