import { describe, expect, it, vi } from 'vitest';

import { badgeHostsOf, createAuxHost, eventRef, type AuxTransport } from './client';

const BASE = 'https://aux.example';

function host(reply: { status: unknown; body: unknown; contentType?: unknown } | Error) {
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

describe('team badges', () => {
  const badge = `${BASE}/badge?u=${encodeURIComponent('https://ridivedaza.com/a.png')}`;

  it('asks for the body as base64 and gives a data address of the image', async () => {
    const { transport, aux } = host({ status: 200, body: 'iVBORw==', contentType: 'image/png; charset=binary' });
    expect(await aux.fetchBadge(badge)).toBe('data:image/png;base64,iVBORw==');
    expect(transport).toHaveBeenCalledWith({ method: 'GET', url: badge, body: null, encoding: 'base64' });
  });

  it.each([
    ['a status outside 2xx', { status: 404, body: 'iVBORw==', contentType: 'image/png' }],
    ['a reply that is no image', { status: 200, body: 'PGh0bWw+', contentType: 'text/html' }],
    ['a media type that would break the address', { status: 200, body: 'AA==', contentType: 'image/png"><x' }],
    ['an empty body', { status: 200, body: '', contentType: 'image/png' }],
    ['a refused request', new Error('net_request: request failed')],
  ])('reads %s as no badge', async (_, reply) => {
    expect(await host(reply).aux.fetchBadge(badge)).toBeNull();
  });

  it("fetches nothing but the host's own badge path", async () => {
    const { transport, aux } = host({ status: 200, body: 'AA==', contentType: 'image/png' });
    for (const url of [`${BASE}/tiers?address=0x1`, 'https://aux.example.attacker.com/badge?u=x', `${BASE}/badge`]) {
      expect(await aux.fetchBadge(url)).toBeNull();
    }
    expect(transport).not.toHaveBeenCalled();
  });

  it.each([
    ['unset: the web domain and the image host', {}, ['ridivedaza.com', 'images.example']],
    [
      'a list of its own, trimmed and lower-cased',
      { VITE_BADGE_HOSTS: ' Cdn.Example , ,x.test' },
      ['cdn.example', 'x.test'],
    ],
    ['an empty list: the defaults', { VITE_BADGE_HOSTS: ' , ' }, ['ridivedaza.com', 'images.example']],
  ])('badge hosts %s', (_, env, want) => {
    expect(badgeHostsOf(env, { webDomain: 'ridivedaza.com', imageHost: 'images.example' })).toEqual(want);
  });
});
