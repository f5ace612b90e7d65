// Every outside address the interface talks to, and the chain constants of
// the exchange. Nothing else in the interface writes an address of its own:
// hosts are build settings (`VITE_*`) over the defaults below, and a `sim`
// build points them all at the local simulator.

type Env = Record<string, unknown>;

export interface ServiceHosts {
  gamma: string;
  clob: string;
  data: string;
  site: string;
  ws: string;
  gateway: string;
  identity: string;
  makerSite: string;
  /** The public live-data socket (crypto prices), served at its root. */
  liveData: string;
  /** The live-data socket that takes the user's API credentials, at its "/ws" path. */
  liveDataAuth: string;
  /** The exchange's own relayer (own relayer key). */
  relayer: string;
}

/** The real services. */
export const DEFAULT_HOSTS: Readonly<ServiceHosts> = Object.freeze({
  gamma: 'https://gamma.ridivedaza.com',
  clob: 'https://clob.ridivedaza.com',
  data: 'https://data.ridivedaza.com',
  site: 'https://ridivedaza.com',
  ws: 'wss://stream.ridivedaza.com',
  gateway: 'https://gateway.zentavrill.com',
  identity: 'https://api.zentavrill.com',
  makerSite: 'https://zentavrill.com',
  liveData: 'wss://live-data.ridivedaza.com',
  liveDataAuth: 'wss://live-data-2.ridivedaza.com',
  relayer: 'https://relayer-v2.ridivedaza.com',
});

/** The simulator on loopback, one port per service; any host can still be moved by its setting. */
export const SIM_HOSTS: Readonly<ServiceHosts> = Object.freeze({
  gamma: 'https://127.0.0.1:18101',
  clob: 'https://127.0.0.1:18102',
  data: 'https://127.0.0.1:18103',
  site: 'https://127.0.0.1:18104',
  ws: 'wss://127.0.0.1:18105',
  gateway: 'https://127.0.0.1:18106',
  identity: 'https://127.0.0.1:18107',
  makerSite: 'https://127.0.0.1:18104',
  liveData: 'wss://127.0.0.1:18108',
  liveDataAuth: 'wss://127.0.0.1:18108',
  // The simulator's relayer port (tools/exchange-sim/ports.json), as the sim build passes it.
  relayer: 'https://localhost:47320',
});

const setting = (env: Env, key: string): string | undefined => {
  const value = env[key];
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined;
};

const withoutTrailingSlash = (base: string): string => base.replace(/\/+$/, '');

export const isSimBuild = (env: Env): boolean => env.MODE === 'sim' || setting(env, 'VITE_ZR_FLAVOUR') === 'sim';

export function readServiceHosts(env: Env): ServiceHosts {
  const base = isSimBuild(env) ? SIM_HOSTS : DEFAULT_HOSTS;
  return {
    gamma: setting(env, 'VITE_GAMMA_HOST') ?? base.gamma,
    // When set, every CLOB call and time read goes there, whatever the connection mode.
    clob: setting(env, 'VITE_CLOB_HOST') ?? base.clob,
    data: setting(env, 'VITE_DATA_HOST') ?? base.data,
    site: setting(env, 'VITE_SITE_HOST') ?? base.site,
    ws: setting(env, 'VITE_WS_HOST') ?? base.ws,
    gateway: withoutTrailingSlash(setting(env, 'VITE_RIDI_BUILDER_SIGNER_URL') ?? base.gateway),
    identity: withoutTrailingSlash(setting(env, 'VITE_ZENTAVRILL_API_BASE_URL') ?? base.identity),
    makerSite: setting(env, 'VITE_MAKER_SITE') ?? base.makerSite,
    liveData: withoutTrailingSlash(setting(env, 'VITE_LIVE_DATA_HOST') ?? base.liveData),
    liveDataAuth: withoutTrailingSlash(setting(env, 'VITE_LIVE_DATA_AUTH_HOST') ?? base.liveDataAuth),
    relayer: withoutTrailingSlash(setting(env, 'VITE_RELAYER_DIRECT_URL') ?? base.relayer),
  };
}

/** The CLOB host pinned by the build, if any. */
export const pinnedClobHost = (env: Env): string | undefined => setting(env, 'VITE_CLOB_HOST');

const buildEnv: Env = (import.meta.env ?? {}) as Env;

export const HOSTS: Readonly<ServiceHosts> = Object.freeze(readServiceHosts(buildEnv));
export const CLOB_HOST_OVERRIDE: string | undefined = pinnedClobHost(buildEnv);
export const POLYGON_RPC_OVERRIDE: string | undefined = setting(buildEnv, 'VITE_POLYGON_RPC_URL');

export const MARKET_WS_URL = `${HOSTS.ws}/ws/market`;

/** The exchange's registered domain: stream addresses the page opens must lie under it. */
export function exchangeDomainOf(env: Env, hosts: ServiceHosts): string {
  if (!isSimBuild(env)) return 'ridivedaza.com';
  try {
    return new URL(hosts.ws).hostname.toLowerCase();
  } catch {
    return 'localhost';
  }
}

export const EXCHANGE_DOMAIN: string = exchangeDomainOf(buildEnv, HOSTS);
/** The CLOB as the maker's gateway forwards it; the CLOB itself when there is no gateway. */
export const gatewayClobAddress = (gatewayBase: string, clob: string): string =>
  gatewayBase ? `${withoutTrailingSlash(gatewayBase)}/clob` : clob;

export const GATEWAY_CLOB_URL = gatewayClobAddress(HOSTS.gateway, HOSTS.clob);

/**
 * The shared relayer behind the maker's gateway: its build setting, else the
 * gateway's "/relayer". The gateway session and the boards take their origin
 * from this same address.
 */
export const sharedRelayerUrlOf = (env: Env, hosts: ServiceHosts): string =>
  withoutTrailingSlash(setting(env, 'VITE_RIDIVEDAZA_RELAYER_URL') ?? `${hosts.gateway}/relayer`);

/**
 * The maker's gateway as an origin: that of the shared relayer's address, or
 * the real gateway's when that address does not parse. Boards, the session
 * and the status copy live there.
 */
export function gatewayOriginOf(env: Env, hosts: ServiceHosts): string {
  try {
    const origin = new URL(sharedRelayerUrlOf(env, hosts)).origin;
    if (origin !== 'null') return origin;
  } catch {
    // falls back below
  }
  return setting(env, 'VITE_ZR_DEFAULT_GATEWAY_ORIGIN') ?? DEFAULT_HOSTS.gateway;
}

export const GATEWAY_ORIGIN: string = gatewayOriginOf(buildEnv, HOSTS);
export const SHARED_RELAYER_URL: string = sharedRelayerUrlOf(buildEnv, HOSTS);
/** The exchange's own relayer, taken with the trader's own relayer key. */
export const RELAYER_DIRECT_URL: string = HOSTS.relayer;
/** The exchange's page where a trader makes relayer API keys. */
export const RELAYER_KEYS_PAGE = `${HOSTS.site}/settings?tab=relayer-api-keys`;

/**
 * The one host whose images the page may load through the local image cache
 * (a build setting): thumbnails from anywhere else load from their address.
 */
export const IMAGE_BUCKET_HOST: string = (
  setting(buildEnv, 'VITE_IMAGE_BUCKET_HOST') ?? 'images.ridivedaza.com'
).toLowerCase();

/**
 * The maker's live-score feed: its origin and the first segment of its two
 * pages (the same build settings as the back end's allow-list), and the page
 * of the exchange-event to widget-match mappings.
 */
export interface LiveScoreFeed {
  origin: string;
  segment: string;
  mappingsUrl: string;
}

export function readLiveScoreFeed(env: Env): LiveScoreFeed {
  const origin = withoutTrailingSlash(setting(env, 'VITE_LIVE_SCORE_URL') ?? 'https://live.zentavrill.io');
  const given = setting(env, 'VITE_LIVE_SCORE_SEGMENT');
  const segment = given !== undefined && /^[A-Za-z0-9_-]+$/.test(given) ? given : 'scores';
  return { origin, segment, mappingsUrl: `${origin}/${segment}/ridivedaza/live` };
}

export const LIVE_SCORE_FEED: Readonly<LiveScoreFeed> = Object.freeze(readLiveScoreFeed(buildEnv));

/** The sports-widget service's loader script, loaded inside the stats window's frames. */
export function readWidgetLoaderUrl(env: Env): string {
  return setting(env, 'VITE_WIDGET_LOADER_URL') ?? 'https://widgets.scorepanel.net/loader.js';
}

/** The exchange's public status page, read by the status service and opened by its banner. */
export interface OutsidePages {
  statusPage: string;
  telegram: string;
  discord: string;
}

export const DEFAULT_OUTSIDE_PAGES: Readonly<OutsidePages> = Object.freeze({
  statusPage: 'https://status.ridivedaza.com',
  telegram: 'https://t.me/zentavrill',
  discord: 'https://discord.gg/zentavrill',
});

/** A sim build names the simulator's status page in its setting; the links go to its site. */
export const SIM_OUTSIDE_PAGES: Readonly<OutsidePages> = Object.freeze({
  statusPage: '',
  telegram: 'https://127.0.0.1:18104/community/telegram',
  discord: 'https://127.0.0.1:18104/community/discord',
});

export function readOutsidePages(env: Env): OutsidePages {
  const base = isSimBuild(env) ? SIM_OUTSIDE_PAGES : DEFAULT_OUTSIDE_PAGES;
  return {
    statusPage: withoutTrailingSlash(setting(env, 'VITE_STATUS_PAGE_URL') ?? base.statusPage),
    telegram: setting(env, 'VITE_TELEGRAM_URL') ?? base.telegram,
    discord: setting(env, 'VITE_DISCORD_URL') ?? base.discord,
  };
}

export const OUTSIDE_PAGES: Readonly<OutsidePages> = Object.freeze(readOutsidePages(buildEnv));
export const STATUS_PAGE_URL = OUTSIDE_PAGES.statusPage;

export interface ExchangeDescriptor {
  name: string;
  icon: string;
  chainId: number;
  gammaUrl: string;
  clobUrl: string;
  dataUrl: string;
  wsUrl: string;
  termsConditionsUrl: string;
  privacyPolicyUrl: string;
  appTermsUrl: string;
}

export const EXCHANGE: Readonly<ExchangeDescriptor> = Object.freeze({
  name: 'Ridivedaza',
  icon: 'ridivedaza',
  chainId: 137,
  gammaUrl: HOSTS.gamma,
  clobUrl: HOSTS.clob,
  dataUrl: HOSTS.data,
  wsUrl: MARKET_WS_URL,
  termsConditionsUrl: setting(buildEnv, 'VITE_TERMS_URL') ?? `${HOSTS.site}/tos`,
  privacyPolicyUrl: setting(buildEnv, 'VITE_PRIVACY_URL') ?? `${HOSTS.site}/privacy`,
  appTermsUrl: setting(buildEnv, 'VITE_APP_TERMS_URL') ?? `${HOSTS.makerSite}/terms#ridivedaza`,
});

// --- chain and protocol -----------------------------------------------------

export const CHAIN_ID = 137;

export const TOKENS = Object.freeze({
  usdcE: Object.freeze({ address: '0x2791Bca1f2de4661ED88A30C99A7a9449Aa84174', decimals: 6 }),
  pUsd: Object.freeze({ address: '0xC011a7E12a19f7B1f670d46F03B03f3342E82DFB', decimals: 6 }),
  /** Balance reads only. */
  nativeUsdc: Object.freeze({ address: '0x3c499c542cEF5E3811e1192ce70d8cC03d5c3359', decimals: 6 }),
});

/** The V2 contracts are fixed: they are the protocol, not a deployment choice. */
export const V2_CONTRACTS = Object.freeze({
  exchangeV3: '0xe3333700cA9d93003F00f0F71f8515005F6c00Aa',
  positionManager: '0x006F54F7f9A22e0000CC2AB60031000000ae9fEF',
  router: '0x12121212006e4CD160D18e3f00711DA5c3372600',
});

export const V2_ORDER_DOMAIN = Object.freeze({
  name: 'Ridivedaza CTF Exchange',
  version: '3',
  chainId: CHAIN_ID,
  verifyingContract: V2_CONTRACTS.exchangeV3,
});

export const orderVersionFor = (isV2: boolean): 2 | 3 => (isV2 ? 3 : 2);
export const V2_CONDITIONAL_ASSET_TYPE = 'CONDITIONAL-V2';
export const ORDER_TYPES = Object.freeze(['GTC', 'FOK', 'FAK'] as const);
export const MIN_ORDER_SIZE = 5;
export const OWN_FILL_SIZE_TOLERANCE = 0.01;
export const STREAM_EVENT_TYPES = Object.freeze([
  'book',
  'price_change',
  'last_trade_price',
  'tick_size_change',
  'best_bid_ask',
  'new_market',
  'market_resolved',
] as const);
export type ConnectionMode = 'direct' | 'proxy';
export const connectionModeOf = (value: unknown): ConnectionMode => (value === 'proxy' ? 'proxy' : 'direct');
export const MAIN_WINDOW_LABEL = 'main';

// --- settings of the wire contract ------------------------------------------

const address = (env: Env, key: string, fallback: string): string => {
  const value = setting(env, key);
  return value !== undefined && /^0x[0-9a-fA-F]{40}$/.test(value) ? value : fallback;
};

const hash = (env: Env, key: string): string => {
  const value = setting(env, key);
  return value !== undefined && /^0x[0-9a-fA-F]{64}$/.test(value) ? value : '';
};

export interface ClobSettings {
  EXCHANGE_ADDRESS: string;
  NEG_RISK_EXCHANGE_ADDRESS: string;
  V2_EXCHANGE_ADDRESS: string;
  NEG_RISK_ADAPTER_ADDRESS: string;
  CLOB_HEADER_PREFIX: string;
  PROXY_FACTORY: string;
  PROXY_INIT_CODE_HASH: string;
  SAFE_FACTORY: string;
  SAFE_INIT_CODE_HASH: string;
}

/**
 * The contract settings of the wire contract. Those without a published
 * default stay empty until the build sets them; a caller must treat an empty
 * address as "not configured", never sign against it.
 */
export function readClobSettings(env: Env): ClobSettings {
  const prefix = setting(env, 'VITE_CLOB_HEADER_PREFIX');
  return {
    EXCHANGE_ADDRESS: address(env, 'VITE_EXCHANGE_ADDRESS', ''),
    NEG_RISK_EXCHANGE_ADDRESS: address(env, 'VITE_NEG_RISK_EXCHANGE_ADDRESS', ''),
    V2_EXCHANGE_ADDRESS: address(env, 'VITE_V2_EXCHANGE_ADDRESS', V2_CONTRACTS.exchangeV3),
    NEG_RISK_ADAPTER_ADDRESS: address(env, 'VITE_NEG_RISK_ADAPTER_ADDRESS', ''),
    CLOB_HEADER_PREFIX: prefix !== undefined && /^[A-Za-z0-9_]+$/.test(prefix) ? prefix : 'RIDI_',
    PROXY_FACTORY: address(env, 'VITE_PROXY_FACTORY', ''),
    PROXY_INIT_CODE_HASH: hash(env, 'VITE_PROXY_INIT_CODE_HASH'),
    SAFE_FACTORY: address(env, 'VITE_SAFE_FACTORY', ''),
    SAFE_INIT_CODE_HASH: hash(env, 'VITE_SAFE_INIT_CODE_HASH'),
  };
}

export const CLOB_SETTINGS: Readonly<ClobSettings> = Object.freeze(readClobSettings(buildEnv));
