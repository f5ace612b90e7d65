import { describe, expect, it } from 'vitest';
import { clientErrorText, orderIdOf, throwOnClientError } from './client-answers';

const cyclic = (): Record<string, unknown> => {
  const answer: Record<string, unknown> = { status: 'matched' };
  answer.data = { result: answer };
  answer.order = { response: { errors: [answer, { reason: 'found past the cycle' }] } };
  return answer;
};

describe('clientErrorText', () => {
  it.each<[string, unknown, string | undefined, string | undefined]>([
    [
      'a nested error list',
      { data: { errors: [{ code: 1 }, { message: 'size too small' }] } },
      undefined,
      'size too small',
    ],
    [
      'the first message key of an error-shaped answer',
      { success: false, reason: 'r', errorMsg: 'not enough balance' },
      undefined,
      'not enough balance',
    ],
    ['a blank message key is skipped', { success: false, errorMsg: ' ', error: 'refused' }, undefined, 'refused'],
    ['an error object under a key', { error: new Error('boom') }, undefined, 'boom'],
    ['an object under a key gives its message', { error: { detail: 'halted' } }, undefined, 'halted'],
    ['an object without message gives its JSON', { error: { code: 7 } }, undefined, '{"code":7}'],
    ['a failed status text', { status: 'REJECTED' }, undefined, 'REJECTED'],
    ['a cycle is walked once', cyclic(), undefined, 'found past the cycle'],
    ['success false alone', { success: false }, undefined, 'Ridivedaza request failed'],
    ['ok false with a fallback', { ok: false }, 'Cancel failed', 'Cancel failed'],
    ['a child answer before the fallback', { success: false, data: { error: 'inner' } }, 'Cancel failed', 'inner'],
    ['four levels deep', { data: { result: { order: { error: 'deep' } } } }, undefined, 'deep'],
    ['five levels deep', { data: { result: { order: { response: { error: 'too deep' } } } } }, undefined, undefined],
    ['a success answer', { success: true, errorMsg: '', orderID: '0xabc', status: 'live' }, undefined, undefined],
    ['a thrown error', new Error('network down'), undefined, 'network down'],
  ])('%s', (_, answer, fallback, expected) => {
    expect(clientErrorText(answer, fallback)).toBe(expected);
  });

  it.each([null, undefined, 42, 'error', []])('finds nothing in %j', (answer) => {
    expect(clientErrorText(answer)).toBeUndefined();
  });
});

describe('throwOnClientError', () => {
  const thrown = (answer: unknown, fallback?: string): unknown => {
    try {
      throwOnClientError(answer, fallback);
    } catch (error) {
      return error;
    }
    return undefined;
  };

  it('passes a success answer and rethrows an error object unchanged', () => {
    const answer = { success: true, orderID: '1' };
    expect(throwOnClientError(answer)).toBe(answer);
    const error = new Error('as is');
    expect(thrown(error)).toBe(error);
  });

  it.each<[string, unknown, string, number | undefined]>([
    ['status from the answer', { error: 'rate limited', status: 429 }, 'rate limited', 429],
    [
      'status from the text',
      { error: 'Request failed with status code 503' },
      'Request failed with status code 503',
      503,
    ],
    ['no status', { success: false }, 'Ridivedaza request failed', undefined],
  ])('%s', (_, answer, message, status) => {
    const error = thrown(answer) as Error & { status?: number; sdkResult?: unknown };
    expect(error.message).toBe(message);
    expect(error.status).toBe(status);
    expect(error.sdkResult).toBe(answer);
    expect(Object.keys(error)).not.toContain('sdkResult');
  });
});

describe('orderIdOf', () => {
  it.each<[string, unknown, string]>([
    ['the answer first', { orderID: 'a', data: { orderId: 'b' } }, 'a'],
    ['an empty id is skipped', { orderId: '', id: 'c' }, 'c'],
    ['from data', { data: { id: 'd' } }, 'd'],
    ['from result before order', { result: { orderID: 'e' }, order: { id: 'f' } }, 'e'],
    ['from the order of data', { data: { order: { orderId: 'g' } } }, 'g'],
    ['from the result of data', { data: { result: { id: 'h' } } }, 'h'],
    ['a number id as text', { id: 12 }, '12'],
    ['none', { success: true }, ''],
    ['not an object', 'abc', ''],
  ])('%s', (_, answer, expected) => {
    expect(orderIdOf(answer)).toBe(expected);
  });
});
