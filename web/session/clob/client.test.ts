import { createHmac } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { getAddress } from 'viem';
import { clientErrorText, throwOnClientError } from '../../orders/client-answers';
import { createTokenRegistry } from '../frontdoor/protocol-v2';
import { ClobClient, type ClobClientOptions } from './client';
import type { WireOrder } from './orders';
import { recordingTransport, vectorSigner, vectors, type Reply, type SentRequest } from './test-kit';

const TOKEN = vectors.legacyOrder.message.tokenId;
const LEGACY_EXCHANGE = vectors.legacyOrder.domain.verifyingContract;
const NEG_RISK_EXCHANGE = '0x00000000000000000000000000000000000000e2';
const CREDS = { key: 'key-0001', secret: vectors.level2.secret, passphrase: 'pass-phrase-0001' };
const NOW_S = 1765800000;

function setup(
  answer: (request: SentRequest) => Reply | Promise<Reply> = () => ({ body: {} }),
  options: Partial<ClobClientOptions> = {},
) {
  const { transport, sent } = recordingTransport(answer);
  const { signer, signed } = vectorSigner();
  let salt = 123456789;
  const client = new ClobClient({
    host: 'https://clob.test/',
    chainId: 137,
    signer,
    creds: CREDS,
    signatureType: 0,
    transport,
    now: () => NOW_S * 1000 + 999,
    randomFill: (words) => {
      words.set([0, salt]);
      return words;
    },
    settings: {
      EXCHANGE_ADDRESS: LEGACY_EXCHANGE,
      NEG_RISK_EXCHANGE_ADDRESS: NEG_RISK_EXCHANGE,
      CLOB_HEADER_PREFIX: 'RIDI_',
    },
    v2Tokens: createTokenRegistry(),
    ...options,
  });
  return { client, sent, signed, setSalt: (value: number) => (salt = value) };
}

const hmac = (text: string): string =>
  createHmac('sha256', Buffer.from(CREDS.secret, 'base64'))
    .update(text)
    .digest('base64')
    .replace(/\+/g, '-')
    .replace(/\//g, '_');

const orderOf = (request: SentRequest | undefined): WireOrder =>
  (JSON.parse(request?.body ?? '{}') as { order: WireOrder }).order;

describe('placing orders', () => {
  it('a legacy limit order goes out as the vector order, level-2 signed over the exact body bytes', async () => {
    const placed = { success: true, errorMsg: '', orderID: '0xo1', status: 'live', takingAmount: '', makingAmount: '' };
    const { client, sent } = setup(() => ({ body: placed }));
    const answer = await client.createAndPostOrder(
      { tokenID: TOKEN, side: 'buy', price: 0.55, size: 10 },
      { tickSize: '0.01', negRisk: false },
      'GTC',
    );
    expect(answer).toEqual(placed);
    expect(sent).toHaveLength(1);
    const [post] = sent;
    expect(post?.method).toBe('POST');
    expect(post?.url.href).toBe('https://clob.test/order');
    const body = JSON.parse(post?.body ?? '') as Record<string, unknown>;
    expect(body).toEqual({
      order: { ...vectors.legacyOrder.message, salt: 123456789, side: 'BUY', signature: vectors.legacyOrder.signature },
      owner: CREDS.key,
      orderType: 'GTC',
      postOnly: false,
    });
    expect(post?.headers).toMatchObject({
      'Content-Type': 'application/json',
      RIDI_ADDRESS: vectors.address,
      RIDI_TIMESTAMP: String(NOW_S),
      RIDI_API_KEY: CREDS.key,
      RIDI_PASSPHRASE: CREDS.passphrase,
      RIDI_SIGNATURE: hmac(`${NOW_S}POST/order${post?.body ?? ''}`),
    });
  });

  it('a token registered as V2 signs the V2 vector order with the builder code and reads no neg-risk', async () => {
    const registry = createTokenRegistry();
    registry.add(TOKEN);
    const { client, sent, setSalt } = setup(() => ({ body: { success: true, orderID: '0xo2' } }), {
      v2Tokens: registry,
      builderConfig: { builderCode: vectors.v2Order.message.metadata },
    });
    setSalt(987654321);
    expect(await client.resolveVersion(TOKEN)).toBe(3);
    await client.createAndPostOrder({ tokenID: TOKEN, side: 'SELL', price: 0.45, size: 10 }, { tickSize: '0.01' });
    expect(sent.map((request) => request.url.pathname)).toEqual(['/order']);
    expect(orderOf(sent[0])).toEqual({
      ...vectors.v2Order.message,
      salt: 987654321,
      side: 'SELL',
      signature: vectors.v2Order.signature,
    });
  });

  it('reads the tick and neg-risk once, signs against the neg-risk exchange, and uses the caches next time', async () => {
    const { client, sent, signed } = setup((request) => {
      if (request.url.pathname === '/tick-size') return { body: { minimum_tick_size: 0.001 } };
      if (request.url.pathname === '/neg-risk') return { body: { neg_risk: true } };
      return { body: { success: true, orderID: '0xo3' } };
    });
    const order = { tokenID: TOKEN, side: 'BUY', price: 0.123, size: 10.126 };
    await client.createAndPostOrder(order);
    await client.createAndPostOrder(order);
    expect(sent.map((request) => `${request.method} ${request.url.pathname}${request.url.search}`)).toEqual([
      `GET /tick-size?token_id=${TOKEN}`,
      `GET /neg-risk?token_id=${TOKEN}`,
      'POST /order',
      'POST /order',
    ]);
    expect(signed.map((record) => record.domain.verifyingContract)).toEqual([
      getAddress(NEG_RISK_EXCHANGE),
      getAddress(NEG_RISK_EXCHANGE),
    ]);
    expect(orderOf(sent[2])).toMatchObject({ makerAmount: '1244760', takerAmount: '10120000' });
    expect(client.tickSizes[TOKEN]).toBe('0.001');
    expect(client.negRisk[TOKEN]).toBe(true);
  });

  it('a market BUY of $5 at 0.5 spends 5,000,000 units for 10 shares, as the order type of its arguments', async () => {
    const { client, sent } = setup(() => ({ body: { success: true, orderID: '0xo4', status: 'matched' } }));
    await client.createAndPostMarketOrder(
      { tokenID: TOKEN, side: 'BUY', price: 0.5, amount: 5, orderType: 'FAK' },
      { tickSize: '0.01', negRisk: false },
    );
    const body = JSON.parse(sent[0]?.body ?? '') as { order: WireOrder; orderType: string };
    expect(body.order).toMatchObject({ makerAmount: '5000000', takerAmount: '10000000', expiration: '0', side: 'BUY' });
    expect(body.orderType).toBe('FAK');
  });

  it.each([
    {
      name: 'no exchange address in the build',
      options: { settings: { EXCHANGE_ADDRESS: '' } },
      error: /exchange address is not configured/,
    },
    { name: 'no API credentials', options: { creds: undefined }, error: /API credentials are required/ },
    { name: 'a price off the tick', options: {}, price: 0.555, error: /invalid price/ },
  ])('refuses before anything is sent: $name', async ({ options, price, error }) => {
    const { client, sent, signed } = setup(undefined, options as Partial<ClobClientOptions>);
    const answer = await client.createAndPostOrder(
      { tokenID: TOKEN, side: 'BUY', price: price ?? 0.55, size: 10 },
      { tickSize: '0.01', negRisk: false },
    );
    expect(answer).toEqual({ error: expect.stringMatching(error) });
    expect(sent).toEqual([]);
    if (!('creds' in options)) expect(signed).toEqual([]);
  });

  it('postOrders refuses 16 orders before any request and sends 15 in one', async () => {
    const { client, sent } = setup(() => ({ body: [] }));
    const order = await client.createOrder(
      { tokenID: TOKEN, side: 'BUY', price: 0.55, size: 10 },
      { tickSize: '0.01', negRisk: false },
    );
    const items = Array.from({ length: 16 }, () => ({ order: order as WireOrder, orderType: 'GTC' }));
    expect(await client.postOrders(items)).toEqual({
      error: expect.stringMatching(/at most 15 .*16 were given and none was sent/),
    });
    expect(sent).toEqual([]);
    await client.postOrders(items.slice(0, 15));
    expect(sent.map((request) => request.url.pathname)).toEqual(['/orders']);
    expect(JSON.parse(sent[0]?.body ?? '')).toHaveLength(15);
  });
});

describe('answers', () => {
  const html = '<!DOCTYPE html><html><head><title>blocked</title></head><body>denied</body></html>';
  it.each([
    {
      name: 'an empty 502',
      reply: { status: 502 },
      answer: { error: 'status code 502', status: 502 },
      text: 'status code 502',
    },
    {
      name: 'an error object kept with its code',
      reply: { status: 400, body: { error: { message: 'order crosses the book', code: 'CROSSES' } } },
      answer: { error: { message: 'order crosses the book', code: 'CROSSES' }, status: 400 },
      text: 'order crosses the book',
    },
    {
      name: 'a refused key',
      reply: { status: 401, body: { error: 'Unauthorized/Invalid api key' } },
      answer: { error: 'Unauthorized/Invalid api key', status: 401 },
      text: 'Unauthorized/Invalid api key',
    },
    {
      name: 'a rate limit with Retry-After',
      reply: { status: 429, headers: { 'Retry-After': '3' } },
      answer: { error: 'status code 429', status: 429, retryAfterMs: 3000 },
      text: 'status code 429',
    },
    {
      name: 'a region refusal with a message and a code',
      reply: {
        status: 451,
        body: { code: 'geo_restricted', message: 'This service is not available in your region.' },
      },
      answer: { error: 'This service is not available in your region.', status: 451, code: 'geo_restricted' },
      text: 'This service is not available in your region.',
    },
    { name: 'an edge page', reply: { status: 403, body: html }, answer: { error: html, status: 403 }, text: html },
    {
      name: 'an unknown order',
      reply: { status: 404, body: { error: 'order not found' } },
      answer: { error: 'order not found', status: 404 },
      text: 'order not found',
    },
    {
      name: 'a 2xx body that is not JSON',
      reply: { status: 200, body: 'OK then' },
      answer: { error: "the exchange's answer is not JSON (status 200)", status: 200 },
      text: "the exchange's answer is not JSON (status 200)",
    },
    {
      name: 'a 2xx body of the wrong shape',
      reply: { status: 200, body: ['not', 'an', 'order'] },
      answer: { error: 'unexpected answer to GET /data/order/0xo9 (status 200)', status: 200 },
      text: 'unexpected answer to GET /data/order/0xo9 (status 200)',
    },
  ])('$name gives an error-shaped answer the answer readers understand', async ({ reply, answer, text }) => {
    const { client } = setup(() => reply);
    const got = await client.getOrder('0xo9');
    expect(got).toEqual(answer);
    expect(clientErrorText(got)).toBe(text);
    expect(() => throwOnClientError(got)).toThrow(expect.objectContaining({ message: text, status: answer.status }));
  });

  it('passes a 2xx success:false answer on as it is', async () => {
    const refused = { success: false, errorMsg: 'not enough balance / allowance', orderID: '', status: 'unmatched' };
    const { client } = setup(() => ({ body: refused }));
    const order = await client.createOrder(
      { tokenID: TOKEN, side: 'BUY', price: 0.55, size: 10 },
      { tickSize: '0.01', negRisk: false },
    );
    expect(await client.postOrder(order as WireOrder)).toEqual(refused);
  });

  it('lets a failing transport throw', async () => {
    const { client } = setup(() => Promise.reject(new TypeError('Failed to fetch')));
    await expect(client.getOk()).rejects.toThrow('Failed to fetch');
  });

  it('never gives back the secret, the passphrase or a signature, even from a server that echoes the request', async () => {
    const echo = (request: SentRequest): string => JSON.stringify({ headers: request.headers, body: request.body });
    const replies: ((request: SentRequest) => Reply)[] = [
      (request) => ({ status: 400, body: echo(request) }),
      (request) => ({ status: 401, body: { error: echo(request), code: CREDS.passphrase } }),
      (request) => ({ status: 500, body: { error: { message: echo(request), detail: [CREDS.secret] } } }),
      () => ({ status: 200, body: { apiKey: CREDS.key, secret: CREDS.secret } }),
    ];
    for (const reply of replies) {
      const { client, sent } = setup(reply);
      const answers = [await client.getBalanceAllowance({ asset_type: 'COLLATERAL' }), await client.deriveApiKey()];
      const secrets = [CREDS.secret, CREDS.passphrase, ...sent.map((request) => request.headers.RIDI_SIGNATURE ?? '')];
      for (const answer of answers) {
        expect(answer).toHaveProperty('error');
        const text = JSON.stringify(answer);
        for (const secret of secrets) expect(text).not.toContain(secret);
      }
    }
  });
});

describe('reads', () => {
  it.each([
    { call: (c: ClobClient) => c.getOk(), reply: '"OK"', path: '/ok', result: 'OK' },
    { call: (c: ClobClient) => c.getServerTime(), reply: NOW_S, path: '/time', result: NOW_S },
    {
      call: (c: ClobClient) => c.getMidpoint(TOKEN),
      reply: { mid: '0.55' },
      path: `/midpoint?token_id=${TOKEN}`,
      result: { mid: '0.55' },
    },
    {
      call: (c: ClobClient) => c.getPrice(TOKEN, 'BUY'),
      reply: { price: '0.54' },
      path: `/price?token_id=${TOKEN}&side=BUY`,
      result: { price: '0.54' },
    },
    {
      call: (c: ClobClient) => c.getNegRisk(TOKEN),
      reply: { neg_risk: false },
      path: `/neg-risk?token_id=${TOKEN}`,
      result: false,
    },
    {
      call: (c: ClobClient) => c.getFeeRateBps(TOKEN),
      reply: { base_fee: 200 },
      path: `/fee-rate?token_id=${TOKEN}`,
      result: 200,
    },
  ])('public read $path, without credentials headers', async ({ call, reply, path, result }) => {
    const { client, sent } = setup(() => ({ body: reply }));
    expect(await call(client)).toEqual(result);
    expect(`${sent[0]?.url.pathname}${sent[0]?.url.search}`).toBe(path);
    expect(Object.keys(sent[0]?.headers ?? {})).toEqual(['Accept']);
  });

  it('getTradesPaginated answers one wire page as {trades, next_cursor}', async () => {
    const trade = { id: 't1', market: '0xc1', side: 'BUY', size: '5', price: '0.5' };
    const { client, sent } = setup(() => ({ body: { data: [trade], next_cursor: 'NTAw', limit: 500, count: 1 } }));
    expect(await client.getTradesPaginated({ market: '0xc1' })).toEqual({ trades: [trade], next_cursor: 'NTAw' });
    await client.getTradesPaginated({ market: '0xc1' }, 'NTAw');
    expect(sent.map((request) => Object.fromEntries(request.url.searchParams))).toEqual([
      { market: '0xc1', next_cursor: 'MA==' },
      { market: '0xc1', next_cursor: 'NTAw' },
    ]);
    expect(sent[0]?.url.pathname).toBe('/data/trades');
    expect(sent[0]?.headers.RIDI_SIGNATURE).toBe(hmac(`${NOW_S}GET/data/trades`));
  });

  const pages: Record<string, { data: unknown[]; next_cursor: string }> = {
    'MA==': { data: [{ id: 'o1' }, { id: 'o2' }], next_cursor: 'Mg==' },
    'Mg==': { data: [{ id: 'o3' }], next_cursor: 'Mw==' },
    'Mw==': { data: [{ id: 'o4' }], next_cursor: 'LTE=' },
  };

  it('getOpenOrders follows three pages to "LTE=" and gives one list', async () => {
    const { client, sent } = setup((request) => ({
      body: { ...pages[request.url.searchParams.get('next_cursor') ?? ''], limit: 2, count: 1 },
    }));
    expect(await client.getOpenOrders({ market: '0xc1' })).toEqual([
      { id: 'o1' },
      { id: 'o2' },
      { id: 'o3' },
      { id: 'o4' },
    ]);
    expect(sent.map((request) => request.url.searchParams.get('next_cursor'))).toEqual(['MA==', 'Mg==', 'Mw==']);
    expect(
      sent.every(
        (request) => request.url.pathname === '/data/orders' && request.url.searchParams.get('market') === '0xc1',
      ),
    ).toBe(true);
  });

  it('a failing page fails the whole listing rather than giving part of it', async () => {
    const { client } = setup((request) =>
      request.url.searchParams.get('next_cursor') === 'Mg=='
        ? { status: 503 }
        : { body: pages[request.url.searchParams.get('next_cursor') ?? ''] },
    );
    expect(await client.getOpenOrders()).toEqual({ error: 'status code 503', status: 503 });
    expect(await client.getTrades()).toEqual({ error: 'status code 503', status: 503 });
  });

  it.each([
    { answer: { minimum_tick_size: 0.01 }, tick: '0.01' },
    { answer: { minimum_tick_size: 0.0001 }, tick: '0.0001' },
    { answer: { minimum_tick_size: '0.0010' }, tick: '0.001' },
  ])('getTickSize gives $tick for $answer.minimum_tick_size and keeps it', async ({ answer, tick }) => {
    const { client, sent } = setup(() => ({ body: answer }));
    expect(await client.getTickSize(TOKEN)).toBe(tick);
    expect(await client.getTickSize(TOKEN)).toBe(tick);
    expect(sent).toHaveLength(1);
  });

  it('a wrong-shaped tick answer stays out of the cache', async () => {
    const { client } = setup(() => ({ body: { minimum_tick_size: 'soon' } }));
    expect(await client.getTickSize(TOKEN)).toMatchObject({ status: 200 });
    expect(client.tickSizes).toEqual({});
  });

  it('getFeeExponent learns the condition from the book, then reads the fee descriptor of its market', async () => {
    const { client, sent } = setup((request) => {
      if (request.url.pathname === '/book') return { body: { market: '0xc1', asset_id: TOKEN, bids: [], asks: [] } };
      return { body: { data: [{ condition_id: '0xc1', fd: { r: 0.02, e: 2 } }] } };
    });
    expect(await client.getFeeExponent(TOKEN)).toBe(2);
    expect(client.tokenConditionMap[TOKEN]).toBe('0xc1');
    expect(client.feeInfos[TOKEN]).toEqual({ r: 0.02, e: 2 });
    expect(await client.getFeeExponent(TOKEN)).toBe(2);
    expect(sent.map((request) => request.url.pathname)).toEqual(['/book', '/clob-markets/0xc1']);
  });

  it('getFeeExponent without a descriptor says it could not fetch the market info', async () => {
    const { client } = setup(() => ({ body: { condition_id: '0xc1' } }));
    client.tokenConditionMap[TOKEN] = '0xc1';
    expect(await client.getFeeExponent(TOKEN)).toEqual({
      error: `failed to fetch market info for token ${TOKEN}`,
      status: 200,
    });
    expect(client.feeInfos).toEqual({});
  });

  it('balances default to the client signature type and leave out a missing token', async () => {
    const { client, sent } = setup(() => ({ body: { balance: '1000000', allowances: {} } }), { signatureType: 2 });
    await client.getBalanceAllowance({ asset_type: 'COLLATERAL' });
    await client.updateBalanceAllowance({ asset_type: 'CONDITIONAL', token_id: TOKEN, signature_type: 0 });
    expect(sent.map((request) => `${request.url.pathname}${request.url.search}`)).toEqual([
      '/balance-allowance?asset_type=COLLATERAL&signature_type=2',
      `/balance-allowance/update?asset_type=CONDITIONAL&token_id=${TOKEN}&signature_type=0`,
    ]);
  });
});

describe('builder fee rates', () => {
  it('two concurrent calls make one request and fill the cache', async () => {
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const { client, sent } = setup(async () => {
      await gate;
      return { body: { maker: 10, taker: 25 } };
    });
    const code = vectors.v2Order.message.metadata;
    const both = Promise.all([client.ensureBuilderFeeRateCached(code), client.ensureBuilderFeeRateCached(code)]);
    release();
    expect(await both).toEqual([
      { maker: 10, taker: 25 },
      { maker: 10, taker: 25 },
    ]);
    expect(sent.map((request) => request.url.pathname)).toEqual([`/builder-fees/${code}`]);
    expect(client.builderFeeRates[code]).toEqual({ maker: 10, taker: 25 });
  });

  it('a 404 leaves the cache empty and the next call asks again', async () => {
    const { client, sent } = setup(() => ({ status: 404, body: { error: 'builder not found' } }));
    expect(await client.ensureBuilderFeeRateCached('0xabc')).toEqual({ error: 'builder not found', status: 404 });
    expect(client.builderFeeRates).toEqual({});
    await client.ensureBuilderFeeRateCached('0xabc');
    expect(sent).toHaveLength(2);
  });
});

describe('cancels and keys', () => {
  it.each([
    {
      call: (c: ClobClient) => c.cancelOrder({ orderID: '0xabc' }),
      method: 'DELETE',
      path: '/order',
      body: '{"orderID":"0xabc"}',
    },
    {
      call: (c: ClobClient) => c.cancelOrders(['0x1', '0x2']),
      method: 'DELETE',
      path: '/orders',
      body: '["0x1","0x2"]',
    },
    {
      call: (c: ClobClient) => c.cancelMarketOrders({ asset_id: TOKEN }),
      method: 'DELETE',
      path: '/cancel-market-orders',
      body: `{"asset_id":"${TOKEN}"}`,
    },
    { call: (c: ClobClient) => c.cancelAll(), method: 'DELETE', path: '/cancel-all', body: undefined },
    { call: (c: ClobClient) => c.getApiKeys(), method: 'GET', path: '/auth/api-keys', body: undefined },
    { call: (c: ClobClient) => c.deleteApiKey(), method: 'DELETE', path: '/auth/api-key', body: undefined },
  ])('$method $path sends $body under level 2', async ({ call, method, path, body }) => {
    const { client, sent } = setup(() => ({ body: { canceled: [], not_canceled: {}, apiKeys: [] } }));
    expect(await call(client)).not.toHaveProperty('error');
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ method, body });
    expect(sent[0]?.url.pathname).toBe(path);
    expect(sent[0]?.headers.RIDI_SIGNATURE).toBe(hmac(`${NOW_S}${method}${path}${body ?? ''}`));
  });

  it.each([
    { name: 'deriveApiKey', call: (c: ClobClient) => c.deriveApiKey(), method: 'GET', path: '/auth/derive-api-key' },
    { name: 'createApiKey', call: (c: ClobClient) => c.createApiKey(), method: 'POST', path: '/auth/api-key' },
  ])('$name proves the wallet with the vector level-1 headers', async ({ call, method, path }) => {
    const creds = { apiKey: 'k', secret: 's', passphrase: 'p' };
    const { client, sent } = setup(() => ({ body: creds }), { creds: undefined });
    expect(await call(client)).toEqual(creds);
    expect(sent[0]).toMatchObject({ method, body: undefined });
    expect(sent[0]?.url.pathname).toBe(path);
    expect(sent[0]?.headers).toMatchObject({
      RIDI_ADDRESS: vectors.address,
      RIDI_SIGNATURE: vectors.level1.signature,
      RIDI_TIMESTAMP: String(NOW_S),
      RIDI_NONCE: '0',
    });
  });

  it('with server time switched on, both levels sign the server clock', async () => {
    const { client, sent } = setup(() => ({ body: { apiKey: 'k', secret: 's', passphrase: 'p', apiKeys: [] } }));
    client.useServerTime = true;
    client.getServerTime = () => Promise.resolve(NOW_S + 45);
    await client.deriveApiKey();
    await client.getApiKeys();
    expect(sent.map((request) => request.headers.RIDI_TIMESTAMP)).toEqual([String(NOW_S + 45), String(NOW_S + 45)]);
    expect(sent[1]?.headers.RIDI_SIGNATURE).toBe(hmac(`${NOW_S + 45}GET/auth/api-keys`));
  });
});
