import { describe, expect, it } from 'vitest';
import { isEdgePageText, readGatewayError } from './gateway-errors';

describe('isEdgePageText', () => {
  it.each([
    ['a doctype after blanks', '  \n<!DOCTYPE html><p>x', true],
    ['an html tag first', '<HTML lang="en">', true],
    ['three tags anywhere', 'Error 1015 <title>x</title><div>y</div><h2>z</h2>', true],
    ['two tags only', 'see <div>a</div> and <span>b</span>', false],
    ['a header tag is not head', '<header></header><div></div><spanner>', false],
    ['a plain sentence', 'bad gateway', false],
    ['nothing', '', false],
    ['not a text', 42, false],
  ])('%s', (_, text, expected) => {
    expect(isEdgePageText(text)).toBe(expected);
  });
});

describe('readGatewayError', () => {
  it.each([
    [
      'the error itself',
      { status: 451, code: 'geo_restricted', message: 'blocked' },
      { status: 451, code: 'geo_restricted', message: 'blocked' },
    ],
    [
      'each fact from the first place that has it',
      {
        status: 0,
        error: { code: '' },
        data: { code: 'overloaded' },
        body: { statusCode: 503 },
        response: { data: { message: 'late' } },
      },
      { status: 503, code: 'overloaded', message: 'late' },
    ],
    [
      'the client result and its error',
      { sdkResult: { error: { code: 'geo_restricted', status: 451 } } },
      { status: 451, code: 'geo_restricted' },
    ],
    [
      'a string error only when no message exists',
      { error: 'upstream_timeout', data: { error: 'later' } },
      { message: 'upstream_timeout' },
    ],
    [
      'a message wins over an earlier error string',
      { error: 'first', data: { message: 'second' } },
      { message: 'second' },
    ],
    ['a status text is not a status', { status: '451' }, {}],
  ])('%s', (_, error, expected) => {
    expect(readGatewayError(error)).toEqual(expected);
  });

  it.each([null, undefined, 'text', 7, []])('finds nothing in %j', (value) => {
    expect(readGatewayError(value)).toEqual({});
  });

  it('survives a cycle', () => {
    const error: Record<string, unknown> = { code: 'x' };
    error.error = error;
    error.data = error;
    expect(readGatewayError(error)).toEqual({ code: 'x' });
  });
});
