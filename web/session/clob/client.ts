// The interface's own client of the order book. It speaks this wire, which
// the simulator must answer the same way (every path is under `host`; <P> is
// the header prefix, `RIDI_` unless the build sets it):
//
//   no auth   GET  /ok                                  "OK"
//             GET  /time                                1765800000
//             GET  /midpoint?token_id=T                 {mid}
//             GET  /price?token_id=T&side=BUY|SELL      {price}
//             GET  /tick-size?token_id=T                {minimum_tick_size: number}
//             GET  /neg-risk?token_id=T                 {neg_risk: boolean}
//             GET  /fee-rate?token_id=T                 {base_fee: number}
//             GET  /book?token_id=T                     {market, ...} (only to learn a token's condition)
//             GET  /clob-markets/<condition>            {fd: {r, e}, ...}, or {data: [that]}, or [that]
//             GET  /builder-fees/<code>                 {maker, taker} (bps); 404 unknown
//   level 1   GET  /auth/derive-api-key                 {apiKey, secret, passphrase}
//             POST /auth/api-key (no body)              {apiKey, secret, passphrase}
//             headers <P>ADDRESS <P>SIGNATURE <P>TIMESTAMP <P>NONCE
//   level 2   POST   /order    {order, owner, orderType, postOnly: false}
//             POST   /orders   [that, ...] (1 to 15)
//             DELETE /order    {"orderID": id}
//             DELETE /orders   [id, ...]
//             DELETE /cancel-market-orders {"market"?, "asset_id"?}
//             DELETE /cancel-all (no body)
//             GET    /data/order/<id>
//             GET    /data/orders?id=&market=&asset_id=&next_cursor=        page
//             GET    /data/trades?market=&asset_id=&before=&after=&next_cursor=  page
//             GET    /balance-allowance?asset_type=&token_id=&signature_type=
//             GET    /balance-allowance/update?(same)      {}
//             GET    /auth/api-keys                         {apiKeys: [...]}
//             DELETE /auth/api-key                          {}
//             headers <P>ADDRESS <P>SIGNATURE <P>TIMESTAMP <P>API_KEY <P>PASSPHRASE
//   Every request has Accept: application/json; one with a body also
//   Content-Type: application/json, and the body sent is the exact text the
//   level-2 signature covers. Query keys without a value are left out.
//   A page is {data: [...], next_cursor, limit, count}; the first cursor is
//   "MA==", the last page answers "LTE=".
//
// Answers. HTTP never throws here; only a failing transport does. A non-2xx
// answer gives {error, status}: the server's `error` (a text, or an object
// kept as sent), else its `message`, else a non-JSON body's text, else
// "status code N"; a text `code` of the body is kept, and 429 adds
// `retryAfterMs` from Retry-After. A 2xx answer that is not JSON, or not of
// the expected shape, also gives {error, status}. A 2xx `success: false`
// answer is passed on as it is. Nothing refused locally is ever sent.
//
// Two answers are reshaped: getTradesPaginated gives one /data/trades page
// as {trades: data, next_cursor}; getOpenOrders and getTrades walk the pages
// from "MA==" to "LTE=" (or an empty cursor) and give one list, or the first
// failing page's error.
//
// Secrets: the API secret, the passphrase and both kinds of signature are
// taken out of every error answer, even when a server echoes them back.

import { getAddress } from 'viem';
import { CHAIN_ID, CLOB_SETTINGS, HOSTS, orderVersionFor, type ClobSettings } from '../frontdoor/endpoints';
import { tokenProtocol, type TokenRegistry } from '../frontdoor/protocol-v2';
import { retryAfterMs, type Transport, type TransportResponse } from '../frontdoor/rest-request';
import {
  isRefusal,
  limitOrderAmounts,
  marketOrderAmounts,
  newSalt,
  orderBody,
  sideOf,
  signOrder,
  ZERO_BYTES32,
  type Amounts,
  type OrderContract,
  type OrderOptions,
  type OrderVersion,
  type RandomFill,
  type Refusal,
  type Side,
  type UserMarketOrder,
  type UserOrder,
  type WireOrder,
} from './orders';
import { l1Headers, l2Headers, type ApiCreds, type ClobSigner, type HeaderMap } from './wire';

type Bag = Record<string, unknown>;

export interface ErrorAnswer {
  error: unknown;
  status?: number;
  code?: string | number;
  retryAfterMs?: number;
}

export interface BuilderFeeRate {
  maker: number;
  taker: number;
}

export interface TradesPage {
  trades: unknown[];
  next_cursor: string;
}

export interface BalanceAllowanceParams {
  asset_type: string;
  token_id?: string;
  signature_type?: number;
}

export interface ClobClientOptions {
  host?: string;
  chainId?: number;
  signer?: ClobSigner;
  creds?: ApiCreds;
  signatureType?: number;
  funderAddress?: string;
  builderConfig?: { builderCode?: string };
  useServerTime?: boolean;
  /** Defaults to the page's fetch. */
  transport?: Transport;
  /** Milliseconds since 1970. */
  now?: () => number;
  randomFill?: RandomFill;
  settings?: Partial<
    Pick<ClobSettings, 'EXCHANGE_ADDRESS' | 'NEG_RISK_EXCHANGE_ADDRESS' | 'V2_EXCHANGE_ADDRESS' | 'CLOB_HEADER_PREFIX'>
  >;
  v2Tokens?: TokenRegistry;
}

export const FIRST_CURSOR = 'MA==';
export const END_CURSOR = 'LTE=';
export const MAX_ORDERS_PER_POST = 15;
// A server whose cursor never ends must not keep the client reading forever.
const MAX_PAGES = 500;

const ORDER_FILTER_KEYS = ['id', 'market', 'asset_id'] as const;
const TRADE_FILTER_KEYS = ['id', 'market', 'asset_id', 'before', 'after'] as const;

const asBag = (value: unknown): Bag | undefined =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Bag) : undefined;

const isText = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';

const finiteOf = (value: unknown): number | undefined => {
  const n = typeof value === 'number' ? value : isText(value) ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : undefined;
};

export const isErrorAnswer = (value: unknown): value is ErrorAnswer => {
  const bag = asBag(value);
  return bag !== undefined && 'error' in bag && bag.error !== undefined && bag.error !== null && bag.error !== '';
};

const BYTES32 = /^0x[0-9a-fA-F]{64}$/;
const DECIMAL_TOKEN = /^\d{1,78}$/;

type Reply = { ok: true; status: number; data: unknown } | { ok: false; answer: ErrorAnswer };

interface Call {
  method: 'GET' | 'POST' | 'DELETE';
  path: string;
  query?: Record<string, unknown>;
  body?: unknown;
  auth?: 'l1' | 'l2';
  nonce?: number;
}

const REDACTED = '[redacted]';
const MIN_SECRET_LENGTH = 6;

function scrub(value: unknown, secrets: readonly string[], depth = 0): unknown {
  if (typeof value === 'string') return secrets.reduce((text, secret) => text.split(secret).join(REDACTED), value);
  if (depth > 6 || typeof value !== 'object' || value === null) return value;
  if (Array.isArray(value)) return value.map((item) => scrub(item, secrets, depth + 1));
  return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, scrub(item, secrets, depth + 1)]));
}

function errorOf(data: unknown, parsed: boolean, text: string, status: number): unknown {
  const bag = asBag(data);
  if (bag) {
    if (isText(bag.error) || asBag(bag.error)) return bag.error;
    if (isText(bag.message)) return bag.message;
  } else if (parsed && isText(data)) {
    return data;
  } else if (!parsed && text.trim() !== '') {
    return text.trim();
  }
  return `status code ${status}`;
}

const defaultTransport: Transport = (url, init) => fetch(url, init as RequestInit);

const localRefusal = (error: string): ErrorAnswer => ({ error });

export class ClobClient {
  readonly host: string;
  readonly chainId: number;
  readonly signer: ClobSigner | undefined;
  readonly creds: ApiCreds | undefined;
  signatureType: number;
  readonly funderAddress: string | undefined;
  readonly builderConfig: { builderCode?: string } | undefined;
  useServerTime: boolean;

  readonly tickSizes: Record<string, string> = {};
  readonly negRisk: Record<string, boolean> = {};
  readonly feeRates: Record<string, number> = {};
  readonly builderFeeRates: Record<string, BuilderFeeRate> = {};
  readonly feeInfos: Record<string, Bag> = {};
  readonly tokenConditionMap: Record<string, string> = {};

  private readonly transport: Transport;
  private readonly now: () => number;
  private readonly randomFill: RandomFill | undefined;
  private readonly settings: NonNullable<ClobClientOptions['settings']>;
  private readonly v2Tokens: TokenRegistry | undefined;
  private readonly builderFeeReads = new Map<string, Promise<BuilderFeeRate | ErrorAnswer>>();

  constructor(options: ClobClientOptions = {}) {
    this.host = (options.host ?? HOSTS.clob).replace(/\/+$/, '');
    this.chainId = options.chainId ?? CHAIN_ID;
    this.signer = options.signer;
    this.creds = options.creds;
    this.signatureType = options.signatureType ?? 0;
    this.funderAddress = options.funderAddress;
    this.builderConfig = options.builderConfig;
    this.useServerTime = options.useServerTime ?? false;
    this.transport = options.transport ?? defaultTransport;
    this.now = options.now ?? Date.now;
    this.randomFill = options.randomFill;
    this.settings = { ...CLOB_SETTINGS, ...options.settings };
    this.v2Tokens = options.v2Tokens;
  }

  // --- transport ------------------------------------------------------------

  private get prefix(): string {
    return this.settings.CLOB_HEADER_PREFIX ?? CLOB_SETTINGS.CLOB_HEADER_PREFIX;
  }

  private async timestamp(): Promise<number | ErrorAnswer> {
    if (!this.useServerTime) return Math.floor(this.now() / 1000);
    const time = await this.getServerTime();
    if (typeof time === 'number') return Math.floor(time);
    return isErrorAnswer(time) ? time : localRefusal('could not read the server time');
  }

  private async authHeaders(
    call: Call,
    bodyText: string | undefined,
    secrets: string[],
  ): Promise<HeaderMap | ErrorAnswer> {
    if (!this.signer) return localRefusal('a signer is needed for this request');
    const timestamp = await this.timestamp();
    if (typeof timestamp !== 'number') return timestamp;
    if (call.auth === 'l1') {
      const headers = await l1Headers(this.signer, timestamp, call.nonce ?? 0, {
        chainId: this.chainId,
        prefix: this.prefix,
      });
      secrets.push(headers[`${this.prefix}SIGNATURE`] ?? '');
      return headers;
    }
    const creds = this.creds;
    if (!creds || !isText(creds.key) || !isText(creds.secret) || !isText(creds.passphrase)) {
      return localRefusal('API credentials are required for this request');
    }
    const identity = { ...creds, address: await this.signer.getAddress() };
    const headers = await l2Headers(identity, call.method, call.path, bodyText, timestamp, this.prefix);
    secrets.push(headers[`${this.prefix}SIGNATURE`] ?? '');
    return headers;
  }

  private url(path: string, query: Record<string, unknown> | undefined): string {
    const params = new URLSearchParams();
    for (const [key, value] of Object.entries(query ?? {})) {
      if (value !== undefined && value !== null && value !== '') params.append(key, String(value));
    }
    const text = params.toString();
    return `${this.host}${path}${text ? `?${text}` : ''}`;
  }

  private async call(call: Call): Promise<Reply> {
    const bodyText = call.body === undefined ? undefined : JSON.stringify(call.body);
    const headers: HeaderMap = { Accept: 'application/json' };
    if (bodyText !== undefined) headers['Content-Type'] = 'application/json';
    // The client's own secrets are scrubbed from every answer, whichever level the call used.
    const secrets: string[] = this.creds ? [this.creds.secret, this.creds.passphrase] : [];
    if (call.auth) {
      const auth = await this.authHeaders(call, bodyText, secrets);
      if (isErrorAnswer(auth)) return { ok: false, answer: auth };
      Object.assign(headers, auth);
    }
    const response = await this.transport(this.url(call.path, call.query), {
      method: call.method,
      headers,
      ...(bodyText !== undefined ? { body: bodyText } : {}),
      cache: 'no-store',
    });
    return this.replyOf(response, secrets);
  }

  private async replyOf(response: TransportResponse, secrets: readonly string[]): Promise<Reply> {
    const status = response.status;
    const text = await response.text();
    let data: unknown;
    let parsed = false;
    if (text.trim() !== '') {
      try {
        data = JSON.parse(text) as unknown;
        parsed = true;
      } catch {
        // read below as a text answer
      }
    }
    if (status >= 200 && status < 300) {
      if (parsed || text.trim() === '') return { ok: true, status, data };
      return { ok: false, answer: { error: `the exchange's answer is not JSON (status ${status})`, status } };
    }
    const answer: ErrorAnswer = { error: errorOf(data, parsed, text, status), status };
    const code = asBag(data)?.code;
    if (isText(code) || typeof code === 'number') answer.code = code;
    if (status === 429) {
      const wait = retryAfterMs(response.headers);
      if (wait !== undefined) answer.retryAfterMs = wait;
    }
    const live = secrets.filter((secret) => secret.length >= MIN_SECRET_LENGTH);
    return { ok: false, answer: live.length > 0 ? (scrub(answer, live) as ErrorAnswer) : answer };
  }

  /** The answer's data when it passes `check`, else the error-shaped answer. */
  private async request<T>(call: Call, check: (data: unknown) => T | undefined): Promise<T | ErrorAnswer> {
    const reply = await this.call(call);
    if (!reply.ok) return reply.answer;
    const value = check(reply.data);
    if (value !== undefined) return value;
    return { error: `unexpected answer to ${call.method} ${call.path} (status ${reply.status})`, status: reply.status };
  }

  // --- public reads ---------------------------------------------------------

  getOk(): Promise<unknown> {
    return this.request({ method: 'GET', path: '/ok' }, (data) => data);
  }

  getServerTime(): Promise<number | ErrorAnswer> {
    return this.request({ method: 'GET', path: '/time' }, finiteOf);
  }

  getMidpoint(tokenId: string): Promise<Bag | ErrorAnswer> {
    return this.request({ method: 'GET', path: '/midpoint', query: { token_id: tokenId } }, asBag);
  }

  getPrice(tokenId: string, side: string): Promise<Bag | ErrorAnswer> {
    return this.request({ method: 'GET', path: '/price', query: { token_id: tokenId, side } }, asBag);
  }

  /** The tick as the shortest text of its number ("0.01"). */
  async getTickSize(tokenId: string): Promise<string | ErrorAnswer> {
    const cached = this.tickSizes[tokenId];
    if (isText(cached)) return cached;
    const tick = await this.request({ method: 'GET', path: '/tick-size', query: { token_id: tokenId } }, (data) => {
      const n = finiteOf(asBag(data)?.minimum_tick_size);
      return n !== undefined && n > 0 ? String(n) : undefined;
    });
    if (typeof tick === 'string') this.tickSizes[tokenId] = tick;
    return tick;
  }

  async getNegRisk(tokenId: string): Promise<boolean | ErrorAnswer> {
    const cached = this.negRisk[tokenId];
    if (typeof cached === 'boolean') return cached;
    const negRisk = await this.request({ method: 'GET', path: '/neg-risk', query: { token_id: tokenId } }, (data) => {
      const value = asBag(data)?.neg_risk;
      return typeof value === 'boolean' ? value : undefined;
    });
    if (typeof negRisk === 'boolean') this.negRisk[tokenId] = negRisk;
    return negRisk;
  }

  /** The token's base fee in basis points. */
  async getFeeRateBps(tokenId: string): Promise<number | ErrorAnswer> {
    const cached = this.feeRates[tokenId];
    if (typeof cached === 'number' && Number.isFinite(cached)) return cached;
    const rate = await this.request({ method: 'GET', path: '/fee-rate', query: { token_id: tokenId } }, (data) =>
      finiteOf(asBag(data)?.base_fee),
    );
    if (typeof rate === 'number') this.feeRates[tokenId] = rate;
    return rate;
  }

  private async conditionOf(tokenId: string): Promise<string | ErrorAnswer> {
    const known = this.tokenConditionMap[tokenId];
    if (isText(known)) return known;
    const book = await this.request({ method: 'GET', path: '/book', query: { token_id: tokenId } }, (data) => {
      const market = asBag(data)?.market;
      return isText(market) ? market : undefined;
    });
    if (isErrorAnswer(book)) return { ...book, error: `failed to resolve condition id for token ${tokenId}` };
    this.tokenConditionMap[tokenId] = book;
    return book;
  }

  /** The exponent `e` of the fee descriptor of the token's market. */
  async getFeeExponent(tokenId: string): Promise<number | ErrorAnswer> {
    const known = finiteOf(this.feeInfos[tokenId]?.e);
    if (known !== undefined) return known;
    const condition = await this.conditionOf(tokenId);
    if (isErrorAnswer(condition)) return condition;
    const descriptor = await this.request(
      { method: 'GET', path: `/clob-markets/${encodeURIComponent(condition)}` },
      (data) => {
        const list = Array.isArray(data) ? data : asBag(data)?.data;
        const record = Array.isArray(list) ? asBag(list[0]) : asBag(data);
        const fd = asBag(record?.fd);
        return fd && finiteOf(fd.e) !== undefined ? fd : undefined;
      },
    );
    if (isErrorAnswer(descriptor)) return { ...descriptor, error: `failed to fetch market info for token ${tokenId}` };
    this.feeInfos[tokenId] = descriptor;
    return finiteOf(descriptor.e) as number;
  }

  versionFor(tokenId: string): OrderVersion {
    return orderVersionFor(tokenProtocol(tokenId, this.v2Tokens) === 'v2');
  }

  /** The version is known per token from the V2 registry, so there is nothing to wait for. */
  resolveVersion(tokenId?: string): Promise<OrderVersion> {
    return Promise.resolve(tokenId === undefined ? 2 : this.versionFor(tokenId));
  }

  /** One read per code at a time; a failed read leaves the cache as it was. */
  ensureBuilderFeeRateCached(code: string): Promise<BuilderFeeRate | ErrorAnswer> {
    const cached = this.builderFeeRates[code];
    if (cached && Number.isFinite(cached.maker) && Number.isFinite(cached.taker)) return Promise.resolve(cached);
    const running = this.builderFeeReads.get(code);
    if (running) return running;
    const read = this.request({ method: 'GET', path: `/builder-fees/${encodeURIComponent(code)}` }, (data) => {
      const maker = finiteOf(asBag(data)?.maker);
      const taker = finiteOf(asBag(data)?.taker);
      return maker !== undefined && taker !== undefined ? { maker, taker } : undefined;
    })
      .then((rate) => {
        if (!isErrorAnswer(rate)) this.builderFeeRates[code] = rate;
        return rate;
      })
      .finally(() => this.builderFeeReads.delete(code));
    this.builderFeeReads.set(code, read);
    return read;
  }

  // --- orders ---------------------------------------------------------------

  private async contractFor(tokenId: string, options: OrderOptions): Promise<OrderContract | ErrorAnswer> {
    const version: OrderVersion =
      options.version === 2 || options.version === 3 ? options.version : this.versionFor(tokenId);
    if (version === 3) {
      const code = this.builderConfig?.builderCode;
      if (code !== undefined && code !== '' && !BYTES32.test(code))
        return localRefusal('the builder code is not 32 bytes of hex');
      const exchange = this.settings.V2_EXCHANGE_ADDRESS ?? '';
      if (exchange === '') return localRefusal('the V2 exchange address is not configured; nothing was signed');
      return { version, chainId: this.chainId, exchange, metadata: code || ZERO_BYTES32 };
    }
    const negRisk = typeof options.negRisk === 'boolean' ? options.negRisk : await this.getNegRisk(tokenId);
    if (isErrorAnswer(negRisk)) return negRisk;
    const exchange = (negRisk ? this.settings.NEG_RISK_EXCHANGE_ADDRESS : this.settings.EXCHANGE_ADDRESS) ?? '';
    if (exchange === '')
      return localRefusal('the exchange address is not configured for this build; nothing was signed');
    return { version, chainId: this.chainId, exchange };
  }

  private async signWith(
    tokenID: unknown,
    rawSide: unknown,
    options: OrderOptions,
    expiration: unknown,
    amountsFor: (side: Side, tick: string) => Amounts | Refusal,
  ): Promise<WireOrder | ErrorAnswer> {
    const signer = this.signer;
    if (!signer) return localRefusal('a signer is needed to sign orders');
    const tokenId = typeof tokenID === 'string' ? tokenID.trim() : '';
    if (!DECIMAL_TOKEN.test(tokenId)) return localRefusal(`invalid token id (${String(tokenID)})`);
    const side = sideOf(rawSide);
    if (!side) return localRefusal(`invalid side (${String(rawSide)})`);
    const expires = expiration === undefined || expiration === null ? 0 : Number(expiration);
    if (!Number.isSafeInteger(expires) || expires < 0)
      return localRefusal(`invalid expiration (${String(expiration)})`);
    const tick = isText(options.tickSize) ? options.tickSize.trim() : await this.getTickSize(tokenId);
    if (isErrorAnswer(tick)) return tick;
    const amounts = amountsFor(side, tick);
    if (isRefusal(amounts)) return amounts;
    const contract = await this.contractFor(tokenId, options);
    if (isErrorAnswer(contract)) return contract;
    const signerAddress = getAddress(await signer.getAddress());
    const draft = {
      salt: newSalt(this.randomFill),
      maker: this.funderAddress ? getAddress(this.funderAddress) : signerAddress,
      signer: signerAddress,
      tokenId,
      amounts,
      expiration: expires,
      side,
      signatureType: this.signatureType,
    };
    return signOrder(signer, draft, contract);
  }

  createOrder(args: UserOrder, options: OrderOptions = {}): Promise<WireOrder | ErrorAnswer> {
    return this.signWith(args.tokenID, args.side, options, args.expiration, (side, tick) =>
      limitOrderAmounts(side, args.price, args.size, tick),
    );
  }

  createMarketOrder(args: UserMarketOrder, options: OrderOptions = {}): Promise<WireOrder | ErrorAnswer> {
    return this.signWith(args.tokenID, args.side, options, 0, (side, tick) =>
      marketOrderAmounts(side, args.price, args.amount, tick),
    );
  }

  private ownerBody(order: WireOrder, orderType: string) {
    return orderBody(order, this.creds?.key ?? '', orderType.toUpperCase());
  }

  postOrder(order: WireOrder, orderType = 'GTC'): Promise<Bag | ErrorAnswer> {
    return this.request({ method: 'POST', path: '/order', body: this.ownerBody(order, orderType), auth: 'l2' }, asBag);
  }

  async postOrders(items: readonly { order: WireOrder; orderType?: string }[]): Promise<unknown[] | ErrorAnswer> {
    if (items.length > MAX_ORDERS_PER_POST) {
      return localRefusal(
        `at most ${MAX_ORDERS_PER_POST} orders go in one request; ${items.length} were given and none was sent`,
      );
    }
    if (items.length === 0) return [];
    const body = items.map(({ order, orderType }) => this.ownerBody(order, orderType ?? 'GTC'));
    return this.request({ method: 'POST', path: '/orders', body, auth: 'l2' }, (data) =>
      Array.isArray(data) ? data : undefined,
    );
  }

  async createAndPostOrder(args: UserOrder, options: OrderOptions = {}, orderType = 'GTC'): Promise<unknown> {
    const order = await this.createOrder(args, options);
    return isErrorAnswer(order) ? order : this.postOrder(order, orderType);
  }

  async createAndPostMarketOrder(
    args: UserMarketOrder,
    options: OrderOptions = {},
    orderType?: string,
  ): Promise<unknown> {
    const order = await this.createMarketOrder(args, options);
    return isErrorAnswer(order) ? order : this.postOrder(order, orderType ?? args.orderType ?? 'FOK');
  }

  // --- cancels --------------------------------------------------------------

  cancelOrder({ orderID }: { orderID: string }): Promise<Bag | ErrorAnswer> {
    return this.request({ method: 'DELETE', path: '/order', body: { orderID }, auth: 'l2' }, asBag);
  }

  cancelOrders(ids: readonly string[]): Promise<Bag | ErrorAnswer> {
    return this.request({ method: 'DELETE', path: '/orders', body: [...ids], auth: 'l2' }, asBag);
  }

  cancelMarketOrders({ market, asset_id }: { market?: string; asset_id?: string }): Promise<Bag | ErrorAnswer> {
    const body = { ...(isText(market) ? { market } : {}), ...(isText(asset_id) ? { asset_id } : {}) };
    return this.request({ method: 'DELETE', path: '/cancel-market-orders', body, auth: 'l2' }, asBag);
  }

  cancelAll(): Promise<Bag | ErrorAnswer> {
    return this.request({ method: 'DELETE', path: '/cancel-all', auth: 'l2' }, asBag);
  }

  // --- private reads --------------------------------------------------------

  getOrder(id: string): Promise<Bag | ErrorAnswer> {
    return this.request({ method: 'GET', path: `/data/order/${encodeURIComponent(id)}`, auth: 'l2' }, asBag);
  }

  private page(path: string, query: Record<string, unknown>) {
    return this.request({ method: 'GET', path, query, auth: 'l2' }, (data) => {
      const bag = asBag(data);
      const cursor = bag?.next_cursor ?? '';
      return Array.isArray(bag?.data) && typeof cursor === 'string'
        ? { data: bag.data as unknown[], next_cursor: cursor }
        : undefined;
    });
  }

  private async walk(path: string, query: Record<string, unknown>): Promise<unknown[] | ErrorAnswer> {
    const all: unknown[] = [];
    let cursor = FIRST_CURSOR;
    for (let pages = 0; pages < MAX_PAGES; pages += 1) {
      const page = await this.page(path, { ...query, next_cursor: cursor });
      if (isErrorAnswer(page)) return page;
      all.push(...page.data);
      if (page.next_cursor === END_CURSOR || page.next_cursor === '') return all;
      cursor = page.next_cursor;
    }
    return localRefusal(`${path} kept paging past ${MAX_PAGES} pages`);
  }

  getOpenOrders(
    filter: Partial<Record<(typeof ORDER_FILTER_KEYS)[number], string>> = {},
  ): Promise<unknown[] | ErrorAnswer> {
    return this.walk('/data/orders', pick(filter, ORDER_FILTER_KEYS));
  }

  getTrades(
    filter: Partial<Record<(typeof TRADE_FILTER_KEYS)[number], string | number>> = {},
  ): Promise<unknown[] | ErrorAnswer> {
    return this.walk('/data/trades', pick(filter, TRADE_FILTER_KEYS));
  }

  async getTradesPaginated(
    filter: Partial<Record<(typeof TRADE_FILTER_KEYS)[number], string | number>> = {},
    cursor?: string,
  ): Promise<TradesPage | ErrorAnswer> {
    const page = await this.page('/data/trades', {
      ...pick(filter, TRADE_FILTER_KEYS),
      next_cursor: cursor || FIRST_CURSOR,
    });
    return isErrorAnswer(page) ? page : { trades: page.data, next_cursor: page.next_cursor };
  }

  private balanceQuery({ asset_type, token_id, signature_type }: BalanceAllowanceParams): Record<string, unknown> {
    return { asset_type, token_id, signature_type: signature_type ?? this.signatureType };
  }

  getBalanceAllowance(params: BalanceAllowanceParams): Promise<Bag | ErrorAnswer> {
    return this.request(
      { method: 'GET', path: '/balance-allowance', query: this.balanceQuery(params), auth: 'l2' },
      (data) => (asBag(data) && 'balance' in (data as Bag) ? (data as Bag) : undefined),
    );
  }

  updateBalanceAllowance(params: BalanceAllowanceParams): Promise<Bag | ErrorAnswer> {
    return this.request(
      { method: 'GET', path: '/balance-allowance/update', query: this.balanceQuery(params), auth: 'l2' },
      emptyOrBag,
    );
  }

  // --- keys -----------------------------------------------------------------

  deriveApiKey(nonce = 0): Promise<Bag | ErrorAnswer> {
    return this.request({ method: 'GET', path: '/auth/derive-api-key', auth: 'l1', nonce }, credsAnswer);
  }

  createApiKey(nonce = 0): Promise<Bag | ErrorAnswer> {
    return this.request({ method: 'POST', path: '/auth/api-key', auth: 'l1', nonce }, credsAnswer);
  }

  getApiKeys(): Promise<Bag | ErrorAnswer> {
    return this.request({ method: 'GET', path: '/auth/api-keys', auth: 'l2' }, (data) =>
      Array.isArray(asBag(data)?.apiKeys) ? (data as Bag) : undefined,
    );
  }

  deleteApiKey(): Promise<Bag | ErrorAnswer> {
    return this.request({ method: 'DELETE', path: '/auth/api-key', auth: 'l2' }, emptyOrBag);
  }
}

function pick(filter: Record<string, unknown>, keys: readonly string[]): Record<string, unknown> {
  return Object.fromEntries(keys.filter((key) => filter[key] !== undefined).map((key) => [key, filter[key]]));
}

const emptyOrBag = (data: unknown): Bag | undefined => (data === undefined ? {} : asBag(data));

const credsAnswer = (data: unknown): Bag | undefined => {
  const bag = asBag(data);
  return bag && isText(bag.apiKey) && isText(bag.secret) && isText(bag.passphrase) ? bag : undefined;
};
