import { describe, expect, it, vi } from 'vitest';

import { createAuxHost, eventRef, type AuxTransport } from './client';

const BASE = 'https://aux.example';

function host(reply: { status: unknown; body: unknown } | Error) {
  const transport = vi.fn<AuxTransport>(async () => {
    if (reply instanceof Error) throw reply;
    return reply;
  });
  return { transport, aux: createAuxHost(transport, `${BASE}//`) };
}

describe('auxiliary host client', () => {
  it.each([
    ['200', { status: 200, body: '{"a":1}' }, true, 200, '{"a":1}'],
    ['299', { status: 299, body: '' }, true, 299, ''],
    ['404', { status: 404, body: 'nope' }, false, 404, 'nope'],
    ['no status and no text body', { status: undefined, body: 7 }, false, 0, ''],
  ])('replies %s', async (_, reply, ok, status, text) => {
    const answer = await host(reply).aux.auxHostFetch(`${BASE}/x`);
    expect(answer).toMatchObject({ ok, status });
    expect(answer.text()).toBe(text);
  });

  it.each([
    ['a refused request', new Error('net_request: request failed')],
    ['a status outside 2xx', { status: 500, body: '{}' }],
    ['a body that is not JSON', { status: 200, body: '<html>' }],
  ])('reads %s as no answer', async (_, reply) => {
    expect(await host(reply).aux.auxHostGetJson(`${BASE}/x`)).toBeNull();
  });

  it('encodes query values, sends the event reference instead of the id, and passes no headers', async () => {
    const { transport, aux } = host({ status: 200, body: '{"found":false}' });
    await aux.fetchTennisScore({ r1Name: 'Jiří Lehečka', r2Name: 'A & B', eventId: 'a' });
    expect(transport).toHaveBeenCalledWith({
      method: 'GET',
      url: `${BASE}/score?p1=Ji%C5%99%C3%AD%20Lehe%C4%8Dka&p2=A%20%26%20B&ref=1r9wi7g`,
      body: null,
    });
    await aux.fetchTennisIds('r 1');
    expect(transport).toHaveBeenLastCalledWith({ method: 'GET', url: `${BASE}/tennis?since=r%201`, body: null });
  });

  it('asks no price without an id', async () => {
    const { transport, aux } = host({ status: 200, body: '{}' });
    expect(await aux.fetchTennisPrice({ conditionId: '', eventId: null })).toBeNull();
    expect(transport).not.toHaveBeenCalled();
    await aux.fetchTennisPrice({ eventId: '77' });
    expect(transport).toHaveBeenCalledWith(expect.objectContaining({ url: `${BASE}/price?eventId=77` }));
  });

  it.each([
    ['', '811c9dc5'],
    ['a', 'e40c292c'],
    ['foobar', 'bf9cf968'],
    // A unit above 0xff is hashed whole, not as its UTF-8 bytes.
    ['\u0101', '040ac88c'],
  ])('hashes the event id %j', (id, hex) => {
    expect(eventRef(id)).toBe(Number.parseInt(hex, 16).toString(36));
  });
});
