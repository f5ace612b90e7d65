// The front end's view of the trader's relayer keys. The keys live in the
// back end's credential store, one per wallet, beside an older single
// "legacy" key; this window's storage remembers only which wallet owns the
// legacy key, which wallets it was refused for, and when each wallet's key was
// saved or refused. A key itself is never written to storage, a log line or an
// error text: it reaches only the back end and the relayer's own headers.

import { getAddress } from 'viem';

import { RELAYER_DIRECT_URL, RELAYER_KEYS_PAGE } from '../../session/frontdoor/endpoints';

export type RelayerKeyInvoker = <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

export interface RelayerFetchInit {
  method: string;
  headers: Record<string, string>;
  body?: string;
  signal?: AbortSignal;
}

export interface RelayerFetchResponse {
  status: number;
  text(): Promise<string>;
}

export type RelayerFetch = (url: string, init: RelayerFetchInit) => Promise<RelayerFetchResponse>;

export interface RelayerKeyFact {
  /** When the key was saved or claimed (epoch ms). */
  at: number;
  /** When the relayer last refused it; 0 for never. */
  refusedAt: number;
}

export interface LegacyKeyOwnership {
  owner: string | null;
  notFor: string[];
}

export type ClaimResult = 'none' | 'other' | 'own' | 'not-theirs' | 'has-key' | 'claimed' | 'unknown';

export interface RelayerKeyTest {
  ok: boolean;
  reason: null | 'malformed' | 'no-signer' | 'unreachable' | 'refused';
  status: number;
}

export type RelayerKeyTestFn = (input: { key: string; address: string }) => Promise<RelayerKeyTest>;
export type RelayerKeyListener = (key: string | null, address: string) => void;

export const RELAYER_KEY_FACTS_STORE = 'pm:relayerKeyFacts';
export const RELAYER_KEY_LEGACY_STORE = 'pm:relayerKeyLegacy';
export const RELAYER_KEY_ORIGIN_STORE = 'pm:relayerKeyOrigin';
export const RELAYER_KEY_REFUSED_STORE = 'pm:relayerKeyRefusedAt';
export const REFUSAL_TTL_MS = 6 * 60 * 60 * 1000;
export const NO_PER_WALLET_COMMANDS = 'no per-wallet commands';
export const MALFORMED_KEY_TEXT = 'The relayer key is empty or malformed.';
export const KEY_NEEDS_WALLET_TEXT = 'The relayer key needs the wallet it is for.';

export const WALLET_KEY_COMMANDS = Object.freeze({
  get: 'relayer_wallet_key_get',
  set: 'relayer_wallet_key_set',
  clear: 'relayer_wallet_key_clear',
  adopt: 'relayer_wallet_key_adopt',
});

export const LEGACY_KEY_COMMANDS = Object.freeze({
  get: 'relayer_key_get',
  set: 'relayer_key_set',
  clear: 'relayer_key_clear',
});

const KEPT_WALLETS = 16;
const MAX_KEY_LENGTH = 256;
const TEST_TIMEOUT_MS = 8_000;

export const isSignerAddress = (value: unknown): value is string =>
  typeof value === 'string' && /^0x[0-9a-fA-F]{40}$/.test(value);

export const walletAddress = (value: unknown): string | null => (isSignerAddress(value) ? value.toLowerCase() : null);

/** The trimmed key, or null when it is empty, holds white space or is longer than 256 characters. */
export function normalizeRelayerKey(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const key = value.trim();
  return key !== '' && key.length <= MAX_KEY_LENGTH && !/\s/.test(key) ? key : null;
}

/** The EIP-55 form of the lower-cased address; the text as given when it is not an address. */
export function toChecksumAddress(address: unknown): string {
  const text = String(address ?? '');
  try {
    return getAddress(text.toLowerCase());
  } catch {
    return text;
  }
}

export const relayerKeyHeaders = ({ key, address }: { key: string; address: unknown }): Record<string, string> => ({
  RELAYER_API_KEY: key,
  RELAYER_API_KEY_ADDRESS: toChecksumAddress(address),
});

const errorText = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : String(error ?? '');

/** The bridge's answer to a command it does not know: "Command <name> not found", any case. */
export const isMissingCommandError = (error: unknown): boolean =>
  /(^|\s)command\s+\S+\s+not\s+found(\s|$)/i.test(errorText(error));

type StoreRef = () => Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null | undefined;

export interface RelayerKeyServiceDeps {
  /** The back end's command call; each operation may name another. */
  invoke?: RelayerKeyInvoker;
  storage?: StoreRef;
  now?: () => number;
  /** The fetch a key test uses when the caller gives none. */
  fetch?: RelayerFetch;
  timers?: { setTimeout: typeof setTimeout; clearTimeout: typeof clearTimeout };
  directUrl?: string;
}

interface Call {
  address?: unknown;
  invokeFn?: RelayerKeyInvoker;
}

const noInvoker: RelayerKeyInvoker = () => Promise.reject(new Error('relayer keys: no back end'));

const finite = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export class RelayerKeyService {
  private readonly cache = new Map<string, string | null>();
  private readonly listeners = new Set<RelayerKeyListener>();
  private missingCommands = new WeakSet<RelayerKeyInvoker>();
  private readonly claims = new Map<string, Promise<ClaimResult>>();
  private migrated = false;
  private readonly invoke: RelayerKeyInvoker;
  private readonly storage: StoreRef;
  private readonly now: () => number;
  private readonly fetchFn: RelayerFetch | undefined;
  private readonly timers: NonNullable<RelayerKeyServiceDeps['timers']>;
  private readonly directUrl: string;

  constructor(deps: RelayerKeyServiceDeps = {}) {
    this.invoke = deps.invoke ?? noInvoker;
    this.storage = deps.storage ?? (() => globalThis.localStorage);
    this.now = deps.now ?? Date.now;
    this.fetchFn = deps.fetch;
    this.timers = deps.timers ?? globalThis;
    this.directUrl = (deps.directUrl ?? RELAYER_DIRECT_URL).replace(/\/+$/, '');
  }

  // --- storage: unreadable counts as empty, unwritable drops the write ---

  private read(key: string): unknown {
    try {
      const text = this.storage()?.getItem(key);
      return typeof text === 'string' ? (JSON.parse(text) as unknown) : null;
    } catch {
      return null;
    }
  }

  private write(key: string, value: unknown | null): void {
    try {
      const store = this.storage();
      if (value === null) store?.removeItem(key);
      else store?.setItem(key, JSON.stringify(value));
    } catch {
      // dropped: the records are hints, the keys live in the back end
    }
  }

  private readFacts(): Record<string, RelayerKeyFact> {
    const raw = this.read(RELAYER_KEY_FACTS_STORE);
    const facts: Record<string, RelayerKeyFact> = {};
    if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return facts;
    for (const [wallet, fact] of Object.entries(raw as Record<string, unknown>)) {
      if (walletAddress(wallet) !== wallet || !fact || typeof fact !== 'object') continue;
      const f = fact as Record<string, unknown>;
      facts[wallet] = { at: finite(f.at), refusedAt: finite(f.refusedAt) };
    }
    return facts;
  }

  private writeFacts(facts: Record<string, RelayerKeyFact>): void {
    const kept = Object.entries(facts)
      .sort(([, a], [, b]) => Math.max(b.at, b.refusedAt) - Math.max(a.at, a.refusedAt))
      .slice(0, KEPT_WALLETS);
    this.write(RELAYER_KEY_FACTS_STORE, kept.length ? Object.fromEntries(kept) : null);
  }

  private updateFact(wallet: string, change: (fact: RelayerKeyFact | undefined) => RelayerKeyFact | null): void {
    const facts = this.readFacts();
    const next = change(facts[wallet]);
    if (next) facts[wallet] = next;
    else delete facts[wallet];
    this.writeFacts(facts);
  }

  private readLegacy(): LegacyKeyOwnership {
    const raw = this.read(RELAYER_KEY_LEGACY_STORE) as Record<string, unknown> | null;
    if (!raw || typeof raw !== 'object') return { owner: null, notFor: [] };
    const notFor = Array.isArray(raw.notFor) ? raw.notFor.map(walletAddress).filter((w) => w !== null) : [];
    return { owner: walletAddress(raw.owner), notFor };
  }

  private writeLegacy(record: LegacyKeyOwnership | null): void {
    if (!record) return this.write(RELAYER_KEY_LEGACY_STORE, null);
    // Unique, the latest kept: a wallet refused again moves to the end.
    const notFor = record.notFor.filter((w, i, all) => all.lastIndexOf(w) === i).slice(-KEPT_WALLETS);
    this.write(RELAYER_KEY_LEGACY_STORE, record.owner || notFor.length ? { owner: record.owner, notFor } : null);
  }

  /** Once per page, before anything touches storage: the older single-record form. */
  private migrate(): void {
    if (this.migrated) return;
    this.migrated = true;
    const origin = this.read(RELAYER_KEY_ORIGIN_STORE) as Record<string, unknown> | null;
    const wallet =
      origin && typeof origin === 'object' && origin.source === 'auto' ? walletAddress(origin.address) : null;
    if (wallet) {
      const legacy = this.readLegacy();
      if (!legacy.owner) this.writeLegacy({ owner: wallet, notFor: legacy.notFor });
      const at = typeof origin?.at === 'number' && Number.isFinite(origin.at) ? origin.at : undefined;
      this.updateFact(wallet, (fact) => ({ at: at ?? fact?.at ?? 0, refusedAt: 0 }));
    }
    this.write(RELAYER_KEY_ORIGIN_STORE, null);
    this.write(RELAYER_KEY_REFUSED_STORE, null);
  }

  // --- commands ---

  /** A per-wallet command, or the marker once this invoker is known to lack them. */
  private async perWallet(invoke: RelayerKeyInvoker, cmd: string, args: Record<string, unknown>): Promise<unknown> {
    if (this.missingCommands.has(invoke)) return NO_PER_WALLET_COMMANDS;
    try {
      return await invoke(cmd, args);
    } catch (error) {
      if (!isMissingCommandError(error)) throw error;
      this.missingCommands.add(invoke);
      return NO_PER_WALLET_COMMANDS;
    }
  }

  private tell(key: string | null, wallet: string): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(key, wallet);
      } catch {
        // one failing listener does not keep the change from the rest
      }
    }
  }

  private async legacyKey(invoke: RelayerKeyInvoker): Promise<string | null> {
    return normalizeRelayerKey(await invoke(LEGACY_KEY_COMMANDS.get));
  }

  async getRelayerKey({ address, invokeFn, fresh = false }: Call & { fresh?: boolean } = {}): Promise<string | null> {
    const wallet = walletAddress(address);
    if (!wallet) return null;
    if (!fresh && this.cache.has(wallet)) return this.cache.get(wallet) ?? null;
    const invoke = invokeFn ?? this.invoke;
    this.migrate();
    let key: string | null;
    try {
      const answer = await this.perWallet(invoke, WALLET_KEY_COMMANDS.get, { address: wallet });
      key = answer === NO_PER_WALLET_COMMANDS ? null : normalizeRelayerKey(answer);
      if (!key && this.readLegacy().owner === wallet) key = await this.legacyKey(invoke);
    } catch {
      if (!this.cache.has(wallet)) this.cache.set(wallet, null);
      return this.cache.get(wallet) ?? null;
    }
    const had = this.cache.has(wallet);
    const before = this.cache.get(wallet);
    this.cache.set(wallet, key);
    if (had && before !== key) this.tell(key, wallet);
    return key;
  }

  async saveRelayerKey(value: unknown, { address, invokeFn }: Call = {}): Promise<string> {
    const key = normalizeRelayerKey(value);
    if (!key) throw new Error(MALFORMED_KEY_TEXT);
    const wallet = walletAddress(address);
    if (!wallet) throw new Error(KEY_NEEDS_WALLET_TEXT);
    const invoke = invokeFn ?? this.invoke;
    this.migrate();
    const answer = await this.perWallet(invoke, WALLET_KEY_COMMANDS.set, { address: wallet, value: key });
    const legacy = this.readLegacy();
    if (answer === NO_PER_WALLET_COMMANDS) {
      // One legacy key for the whole back end: it now belongs to this wallet alone.
      if (legacy.owner && legacy.owner !== wallet) {
        this.updateFact(legacy.owner, () => null);
        this.cache.set(legacy.owner, null);
      }
      await invoke(LEGACY_KEY_COMMANDS.set, { value: key });
      this.writeLegacy({ owner: wallet, notFor: [] });
    } else if (legacy.owner === wallet) {
      // The wallet's own key replaces the legacy one it owned.
      await invoke(LEGACY_KEY_COMMANDS.clear).catch(() => undefined);
      this.writeLegacy({ owner: null, notFor: legacy.notFor });
    }
    this.updateFact(wallet, () => ({ at: this.now(), refusedAt: 0 }));
    this.cache.set(wallet, key);
    this.tell(key, wallet);
    return key;
  }

  async clearRelayerKey({ address, invokeFn }: Call = {}): Promise<void> {
    const wallet = walletAddress(address);
    if (!wallet) throw new Error(KEY_NEEDS_WALLET_TEXT);
    const invoke = invokeFn ?? this.invoke;
    this.migrate();
    await this.perWallet(invoke, WALLET_KEY_COMMANDS.clear, { address: wallet });
    if (this.readLegacy().owner === wallet) {
      await invoke(LEGACY_KEY_COMMANDS.clear);
      this.writeLegacy(null);
    }
    this.updateFact(wallet, () => null);
    this.cache.set(wallet, null);
    this.tell(null, wallet);
  }

  /** Gives the legacy key to the wallet it works for; a second call while one runs shares its answer. */
  claimUnownedRelayerKey({
    address,
    invokeFn,
    testFn,
  }: Call & { testFn?: RelayerKeyTestFn } = {}): Promise<ClaimResult> {
    const wallet = walletAddress(address);
    if (!wallet) return Promise.resolve('none');
    const pending = this.claims.get(wallet);
    if (pending) return pending;
    const claim = this.claim(wallet, invokeFn ?? this.invoke, testFn ?? ((input) => this.testRelayerKey(input)))
      .catch((): ClaimResult => 'unknown')
      .finally(() => this.claims.delete(wallet));
    this.claims.set(wallet, claim);
    return claim;
  }

  private async claim(wallet: string, invoke: RelayerKeyInvoker, testFn: RelayerKeyTestFn): Promise<ClaimResult> {
    this.migrate();
    const legacy = this.readLegacy();
    if (legacy.owner && legacy.owner !== wallet) return 'other';
    if (legacy.owner === wallet) {
      const adopted = await this.perWallet(invoke, WALLET_KEY_COMMANDS.adopt, { address: wallet });
      if (adopted !== NO_PER_WALLET_COMMANDS) this.writeLegacy({ owner: null, notFor: legacy.notFor });
      await this.getRelayerKey({ address: wallet, invokeFn: invoke, fresh: true });
      return 'own';
    }
    if (legacy.notFor.includes(wallet)) return 'not-theirs';
    const own = await this.perWallet(invoke, WALLET_KEY_COMMANDS.get, { address: wallet });
    if (own !== NO_PER_WALLET_COMMANDS && normalizeRelayerKey(own)) return 'has-key';
    const key = await this.legacyKey(invoke);
    if (!key) {
      this.writeLegacy(null);
      return 'none';
    }
    const test = await testFn({ key, address: wallet });
    if (!test.ok) {
      if (test.reason !== 'refused') return 'unknown';
      const now = this.readLegacy();
      this.writeLegacy({ owner: now.owner, notFor: [...now.notFor, wallet] });
      return 'not-theirs';
    }
    const adopted = await this.perWallet(invoke, WALLET_KEY_COMMANDS.adopt, { address: wallet });
    this.writeLegacy({ owner: adopted === NO_PER_WALLET_COMMANDS ? wallet : null, notFor: [] });
    this.updateFact(wallet, () => ({ at: this.now(), refusedAt: 0 }));
    await this.getRelayerKey({ address: wallet, invokeFn: invoke, fresh: true });
    if (!this.cache.get(wallet)) {
      this.cache.set(wallet, key);
      this.tell(key, wallet);
    }
    return 'claimed';
  }

  /** Asks the exchange's relayer whether it takes the key for this wallet. */
  async testRelayerKey({
    key,
    address,
    fetchFn,
    timeoutMs = TEST_TIMEOUT_MS,
  }: {
    key: unknown;
    address: unknown;
    fetchFn?: RelayerFetch;
    timeoutMs?: number;
  }): Promise<RelayerKeyTest> {
    const normalized = normalizeRelayerKey(key);
    if (!normalized) return { ok: false, reason: 'malformed', status: 0 };
    if (!isSignerAddress(address)) return { ok: false, reason: 'no-signer', status: 0 };
    const fetch = fetchFn ?? this.fetchFn;
    if (typeof fetch !== 'function') return { ok: false, reason: 'unreachable', status: 0 };
    const abort = new AbortController();
    const timer = this.timers.setTimeout(() => abort.abort(), timeoutMs);
    let status: number;
    let body = '';
    try {
      const response = await fetch(`${this.directUrl}/transactions`, {
        method: 'GET',
        headers: relayerKeyHeaders({ key: normalized, address }),
        signal: abort.signal,
      });
      status = response.status;
      if (status === 403) body = await response.text();
    } catch {
      return { ok: false, reason: 'unreachable', status: 0 };
    } finally {
      this.timers.clearTimeout(timer);
    }
    if (status >= 200 && status < 300) {
      this.clearRelayerKeyRefusal({ address });
      return { ok: true, reason: null, status };
    }
    if (status === 401 || (status === 403 && hasErrorText(body))) return { ok: false, reason: 'refused', status };
    return { ok: false, reason: 'unreachable', status };
  }

  markRelayerKeyRefused({ address, nowMs }: { address: unknown; nowMs?: number }): void {
    const wallet = walletAddress(address);
    if (!wallet) return;
    this.migrate();
    this.updateFact(wallet, (fact) => ({ at: fact?.at ?? 0, refusedAt: nowMs ?? this.now() }));
  }

  clearRelayerKeyRefusal({ address }: { address: unknown }): void {
    const wallet = walletAddress(address);
    if (!wallet) return;
    this.migrate();
    this.updateFact(wallet, (fact) => (fact ? { at: fact.at, refusedAt: 0 } : null));
  }

  isRelayerKeyRefused({ address, nowMs }: { address: unknown; nowMs?: number }): boolean {
    const wallet = walletAddress(address);
    if (!wallet) return false;
    this.migrate();
    const refusedAt = this.readFacts()[wallet]?.refusedAt ?? 0;
    return refusedAt > 0 && (nowMs ?? this.now()) - refusedAt < REFUSAL_TTL_MS;
  }

  onRelayerKeyChange(listener: RelayerKeyListener): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  resetRelayerKeyCache(): void {
    this.cache.clear();
    this.missingCommands = new WeakSet();
    this.claims.clear();
    this.migrated = false;
    for (const key of [
      RELAYER_KEY_FACTS_STORE,
      RELAYER_KEY_LEGACY_STORE,
      RELAYER_KEY_ORIGIN_STORE,
      RELAYER_KEY_REFUSED_STORE,
    ])
      this.write(key, null);
  }
}

function hasErrorText(body: string): boolean {
  try {
    const parsed = JSON.parse(body) as unknown;
    const error = parsed && typeof parsed === 'object' ? (parsed as Record<string, unknown>).error : undefined;
    return typeof error === 'string' && error.trim() !== '';
  } catch {
    return false;
  }
}

/** A service's operations with the helpers and constants, as one frozen namespace. */
export function relayerKeyNamespace(service: RelayerKeyService) {
  return Object.freeze({
    getRelayerKey: service.getRelayerKey.bind(service),
    saveRelayerKey: service.saveRelayerKey.bind(service),
    clearRelayerKey: service.clearRelayerKey.bind(service),
    claimUnownedRelayerKey: service.claimUnownedRelayerKey.bind(service),
    testRelayerKey: service.testRelayerKey.bind(service),
    markRelayerKeyRefused: service.markRelayerKeyRefused.bind(service),
    clearRelayerKeyRefusal: service.clearRelayerKeyRefusal.bind(service),
    isRelayerKeyRefused: service.isRelayerKeyRefused.bind(service),
    onRelayerKeyChange: service.onRelayerKeyChange.bind(service),
    resetRelayerKeyCache: service.resetRelayerKeyCache.bind(service),
    relayerKeyHeaders,
    toChecksumAddress,
    walletAddress,
    isSignerAddress,
    normalizeRelayerKey,
    isMissingCommandError,
    WALLET_KEY_COMMANDS,
    LEGACY_KEY_COMMANDS,
    RELAYER_KEY_FACTS_STORE,
    RELAYER_KEY_LEGACY_STORE,
    RELAYER_KEY_ORIGIN_STORE,
    RELAYER_KEY_REFUSED_STORE,
    REFUSAL_TTL_MS,
    RELAYER_DIRECT_URL,
    RELAYER_KEYS_PAGE,
  });
}

export type RelayerKeys = ReturnType<typeof relayerKeyNamespace>;
