import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  isMissingCommandError,
  normalizeRelayerKey,
  relayerKeyHeaders,
  RelayerKeyService,
  REFUSAL_TTL_MS,
  type RelayerFetch,
  type RelayerKeyInvoker,
  type RelayerKeyTestFn,
} from './relayer-keys';

const A = '0x' + 'a'.repeat(40);
const B = '0x' + 'b'.repeat(40);
const KEY = 'legacy-key-0123456789';
/** An EIP-55 example address. */
const CHECKSUM = '0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359';

/** The back end's relayer-key commands over one bundle; `perWallet` false answers as an older back end. */
function fakeBackend({ perWallet = true, legacy = null as string | null } = {}) {
  const keys = new Map<string, string>();
  const state = { legacy };
  const calls: string[] = [];
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push(cmd);
    const address = String(args.address ?? '');
    if (cmd.startsWith('relayer_wallet_key_') && !perWallet) throw new Error(`Command ${cmd} not found`);
    switch (cmd) {
      case 'relayer_wallet_key_get':
        return keys.get(address) ?? null;
      case 'relayer_wallet_key_set':
        if (new TextEncoder().encode(String(args.value)).length > 256)
          throw new Error('The relayer key is empty or malformed.');
        keys.set(address, String(args.value));
        return null;
      case 'relayer_wallet_key_clear':
        keys.delete(address);
        return null;
      case 'relayer_wallet_key_adopt': {
        if (!state.legacy) return false;
        if (!keys.has(address)) keys.set(address, state.legacy);
        state.legacy = null;
        return true;
      }
      case 'relayer_key_get':
        return state.legacy;
      case 'relayer_key_set':
        state.legacy = String(args.value);
        return null;
      case 'relayer_key_clear':
        state.legacy = null;
        return null;
    }
    throw new Error(`Command ${cmd} not found`);
  }) as unknown as RelayerKeyInvoker & ReturnType<typeof vi.fn>;
  return { invoke, keys, state, calls };
}

function memoryStorage(seed: Record<string, unknown> = {}) {
  const map = new Map(Object.entries(seed).map(([k, v]) => [k, JSON.stringify(v)]));
  return {
    map,
    json: (key: string) => (map.has(key) ? (JSON.parse(map.get(key)!) as unknown) : undefined),
    store: {
      getItem: (k: string) => map.get(k) ?? null,
      setItem: (k: string, v: string) => void map.set(k, v),
      removeItem: (k: string) => void map.delete(k),
    },
  };
}

function setup(opts: { perWallet?: boolean; legacy?: string | null; seed?: Record<string, unknown> } = {}) {
  const backend = fakeBackend(opts);
  const storage = memoryStorage(opts.seed);
  const clock = { now: 1_000_000 };
  const service = new RelayerKeyService({
    invoke: backend.invoke,
    storage: () => storage.store,
    now: () => clock.now,
    directUrl: 'https://relayer.test',
  });
  return { backend, storage, clock, service };
}

const accepted: RelayerKeyTestFn = async () => ({ ok: true, reason: null, status: 200 });
const refused: RelayerKeyTestFn = async () => ({ ok: false, reason: 'refused', status: 401 });

describe('relayer keys: their form', () => {
  it.each([
    ['a plain key', 'abc-123', 'abc-123'],
    ['blanks around trimmed', '  abc-123\t\n', 'abc-123'],
    ['an inner blank', 'abc 123', null],
    ['256 characters', 'k'.repeat(256), 'k'.repeat(256)],
    ['257 characters', 'k'.repeat(257), null],
    ['blank only', '   ', null],
    ['not text', 42, null],
  ])('%s', (_, value, expected) => {
    expect(normalizeRelayerKey(value)).toBe(expected);
  });

  it('refuses a malformed key or a missing wallet before the back end sees it', async () => {
    const { service, backend } = setup();
    await expect(service.saveRelayerKey('abc 123', { address: A })).rejects.toThrow(
      'The relayer key is empty or malformed.',
    );
    await expect(service.saveRelayerKey('abc', { address: '0x12' })).rejects.toThrow(
      'The relayer key needs the wallet it is for.',
    );
    expect(backend.calls).toEqual([]);
  });

  it.each([
    ['Command relayer_wallet_key_get not found', true],
    ['command   relayer_wallet_key_get\tNOT FOUND', true],
    ['Not the signed-in wallet.', false],
    ['command not found', false],
    ['the command relayer_wallet_key_get was not found', false],
  ])('"%s" marks missing per-wallet commands: %s', (text, expected) => {
    expect(isMissingCommandError(new Error(text))).toBe(expected);
    expect(isMissingCommandError(text)).toBe(expected);
  });

  it('sends the address in checksum form, or as given when it is not one', () => {
    expect(relayerKeyHeaders({ key: 'k', address: CHECKSUM.toUpperCase().replace('0X', '0x') })).toEqual({
      RELAYER_API_KEY: 'k',
      RELAYER_API_KEY_ADDRESS: CHECKSUM,
    });
    expect(relayerKeyHeaders({ key: 'k', address: 'nope' }).RELAYER_API_KEY_ADDRESS).toBe('nope');
  });
});

describe('relayer keys: a back end without per-wallet commands', () => {
  it('gives the legacy key to its owner only, and stops asking for per-wallet commands', async () => {
    const { service, backend } = setup({
      perWallet: false,
      legacy: KEY,
      seed: { 'pm:relayerKeyLegacy': { owner: A, notFor: [] } },
    });
    expect(await service.getRelayerKey({ address: A.toUpperCase().replace('0X', '0x') })).toBe(KEY);
    expect(await service.getRelayerKey({ address: B })).toBeNull();
    expect(backend.calls.filter((c) => c.startsWith('relayer_wallet_key_'))).toEqual(['relayer_wallet_key_get']);
  });

  it('saves through the legacy command, records the owner and drops the former owner', async () => {
    const { service, backend, storage, clock } = setup({ perWallet: false });
    await service.saveRelayerKey(' key-of-a ', { address: A });
    expect(backend.state.legacy).toBe('key-of-a');
    expect(storage.json('pm:relayerKeyLegacy')).toEqual({ owner: A, notFor: [] });
    expect(await service.getRelayerKey({ address: A })).toBe('key-of-a');

    clock.now += 1000;
    await service.saveRelayerKey('key-of-b', { address: B });
    expect(storage.json('pm:relayerKeyLegacy')).toEqual({ owner: B, notFor: [] });
    expect(storage.json('pm:relayerKeyFacts')).toEqual({ [B]: { at: clock.now, refusedAt: 0 } });
    expect(await service.getRelayerKey({ address: A })).toBeNull();
    expect(await service.getRelayerKey({ address: B })).toBe('key-of-b');
  });
});

describe('relayer keys: per-wallet commands', () => {
  it('saves and clears a wallet key, tells listeners of changes only, and never stores the key', async () => {
    const { service, storage } = setup();
    const told: [string | null, string][] = [];
    service.onRelayerKeyChange(() => {
      throw new Error('a broken listener');
    });
    service.onRelayerKeyChange((key, wallet) => told.push([key, wallet]));

    expect(await service.getRelayerKey({ address: A })).toBeNull();
    await service.saveRelayerKey('secret-key-a', { address: A });
    expect(await service.getRelayerKey({ address: A, fresh: true })).toBe('secret-key-a');
    await service.clearRelayerKey({ address: A });
    expect(told).toEqual([
      ['secret-key-a', A],
      [null, A],
    ]);
    expect([...storage.map.values()].join()).not.toContain('secret-key');
  });

  it('hands a back-end refusal through unchanged, and reads fall back to the cache', async () => {
    const { service, backend } = setup();
    await service.saveRelayerKey('key-a', { address: A });
    // 200 characters pass here; the back end counts 400 bytes.
    await expect(service.saveRelayerKey('é'.repeat(200), { address: A })).rejects.toThrow(
      'The relayer key is empty or malformed.',
    );
    backend.invoke.mockImplementation(async () => {
      throw new Error('Not the signed-in wallet.');
    });
    await expect(service.saveRelayerKey('key-b', { address: A })).rejects.toThrow('Not the signed-in wallet.');
    await expect(service.clearRelayerKey({ address: A })).rejects.toThrow('Not the signed-in wallet.');
    expect(await service.getRelayerKey({ address: A, fresh: true })).toBe('key-a');
    expect(await service.getRelayerKey({ address: B, fresh: true })).toBeNull();
  });

  it('moves the legacy key off a wallet that saves its own', async () => {
    const { service, backend, storage } = setup({
      legacy: KEY,
      seed: { 'pm:relayerKeyLegacy': { owner: A, notFor: [B] } },
    });
    await service.saveRelayerKey('own-key', { address: A });
    expect(backend.state.legacy).toBeNull();
    expect(storage.json('pm:relayerKeyLegacy')).toEqual({ owner: null, notFor: [B] });
  });
});

describe('relayer keys: storage', () => {
  it('keeps the 16 wallets with the latest activity, newest first', async () => {
    const { service, storage, clock } = setup();
    const wallets = Array.from({ length: 17 }, (_, i) => '0x' + i.toString(16).padStart(40, '0'));
    for (const wallet of wallets) {
      clock.now += 1000;
      await service.saveRelayerKey('k', { address: wallet });
    }
    // The first wallet's refusal is its latest activity, so the second is the oldest.
    service.markRelayerKeyRefused({ address: wallets[0], nowMs: clock.now + 1 });
    clock.now += 2;
    await service.saveRelayerKey('k', { address: B });
    const facts = Object.keys(storage.json('pm:relayerKeyFacts') as object);
    expect(facts).toHaveLength(16);
    expect(facts.slice(0, 2)).toEqual([B, wallets[0]]);
    expect(facts).not.toContain(wallets[1]);
    expect(facts).not.toContain(wallets[2]);
  });

  it.each([
    [REFUSAL_TTL_MS - 60_000, true],
    [REFUSAL_TTL_MS, false],
  ])('a refusal marked %i ms ago counts: %s', (age, expected) => {
    const { service } = setup();
    service.markRelayerKeyRefused({ address: A, nowMs: 10 });
    expect(service.isRelayerKeyRefused({ address: A, nowMs: 10 + age })).toBe(expected);
    service.clearRelayerKeyRefusal({ address: A });
    expect(service.isRelayerKeyRefused({ address: A, nowMs: 11 })).toBe(false);
  });

  it('migrates the older record once, before anything else touches storage', async () => {
    const { service, storage } = setup({
      seed: {
        'pm:relayerKeyOrigin': { source: 'auto', address: A.toUpperCase().replace('0X', '0x'), at: 77 },
        'pm:relayerKeyRefusedAt': 123,
      },
    });
    expect(service.isRelayerKeyRefused({ address: B })).toBe(false);
    expect(storage.json('pm:relayerKeyLegacy')).toEqual({ owner: A, notFor: [] });
    expect(storage.json('pm:relayerKeyFacts')).toEqual({ [A]: { at: 77, refusedAt: 0 } });
    expect(storage.map.has('pm:relayerKeyOrigin')).toBe(false);
    expect(storage.map.has('pm:relayerKeyRefusedAt')).toBe(false);
    service.resetRelayerKeyCache();
    expect(storage.map.size).toBe(0);
  });

  it('treats storage it cannot read or write as empty', async () => {
    const backend = fakeBackend();
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    };
    const service = new RelayerKeyService({ invoke: backend.invoke, storage: () => broken });
    await expect(service.saveRelayerKey('k', { address: A })).resolves.toBe('k');
    service.markRelayerKeyRefused({ address: A });
    expect(service.isRelayerKeyRefused({ address: A })).toBe(false);
    await expect(service.claimUnownedRelayerKey({ address: B, testFn: accepted })).resolves.toBe('none');
  });
});

describe('relayer keys: claiming the legacy key', () => {
  it.each([
    ['no legacy key', { legacy: null }, A, 'none'],
    ['another wallet owns it', { legacy: KEY, seed: { 'pm:relayerKeyLegacy': { owner: A, notFor: [] } } }, B, 'other'],
    [
      'refused for this wallet before',
      { legacy: KEY, seed: { 'pm:relayerKeyLegacy': { owner: null, notFor: [B] } } },
      B,
      'not-theirs',
    ],
    ['not a wallet', { legacy: KEY }, '0x12', 'none'],
  ])('%s → %s, untested', async (_, opts, wallet, expected) => {
    const { service } = setup(opts);
    const testFn = vi.fn(accepted);
    expect(await service.claimUnownedRelayerKey({ address: wallet, testFn })).toBe(expected);
    expect(testFn).not.toHaveBeenCalled();
  });

  it('a wallet with its own key keeps it', async () => {
    const { service, backend } = setup({ legacy: KEY });
    backend.keys.set(A, 'own');
    expect(await service.claimUnownedRelayerKey({ address: A, testFn: accepted })).toBe('has-key');
    expect(backend.state.legacy).toBe(KEY);
  });

  it('a wallet the key is refused for is never tested again', async () => {
    const { service, storage } = setup({ legacy: KEY });
    const testFn = vi.fn(refused);
    expect(await service.claimUnownedRelayerKey({ address: B, testFn })).toBe('not-theirs');
    expect(await service.claimUnownedRelayerKey({ address: B, testFn })).toBe('not-theirs');
    expect(testFn).toHaveBeenCalledTimes(1);
    expect(storage.json('pm:relayerKeyLegacy')).toEqual({ owner: null, notFor: [B] });
  });

  it('adopts a key the relayer takes, and tells listeners', async () => {
    const { service, backend, storage, clock } = setup({ legacy: KEY });
    const told = vi.fn();
    service.onRelayerKeyChange(told);
    expect(await service.getRelayerKey({ address: A })).toBeNull();
    const testFn = vi.fn(accepted);
    const [first, second] = await Promise.all([
      service.claimUnownedRelayerKey({ address: A, testFn }),
      service.claimUnownedRelayerKey({ address: A, testFn }),
    ]);
    expect([first, second]).toEqual(['claimed', 'claimed']);
    expect(testFn).toHaveBeenCalledTimes(1);
    expect(testFn).toHaveBeenCalledWith({ key: KEY, address: A });
    expect(backend.keys.get(A)).toBe(KEY);
    expect(storage.map.has('pm:relayerKeyLegacy')).toBe(false);
    expect(storage.json('pm:relayerKeyFacts')).toEqual({ [A]: { at: clock.now, refusedAt: 0 } });
    expect(await service.getRelayerKey({ address: A })).toBe(KEY);
    expect(told).toHaveBeenCalledWith(KEY, A);
  });

  it('on an older back end the claiming wallet becomes the owner, and "own" afterwards', async () => {
    const { service, storage } = setup({ perWallet: false, legacy: KEY });
    expect(await service.claimUnownedRelayerKey({ address: A, testFn: accepted })).toBe('claimed');
    expect(storage.json('pm:relayerKeyLegacy')).toEqual({ owner: A, notFor: [] });
    expect(await service.getRelayerKey({ address: A })).toBe(KEY);
    expect(await service.claimUnownedRelayerKey({ address: A, testFn: accepted })).toBe('own');
    expect(await service.claimUnownedRelayerKey({ address: B, testFn: accepted })).toBe('other');
  });

  it('ends "unknown" when the relayer cannot say or the back end refuses, and may be retried', async () => {
    const { service, backend } = setup({ legacy: KEY });
    const unreachable: RelayerKeyTestFn = async () => ({ ok: false, reason: 'unreachable', status: 0 });
    expect(await service.claimUnownedRelayerKey({ address: A, testFn: unreachable })).toBe('unknown');
    backend.invoke.mockImplementationOnce(async () => {
      throw new Error('Not the signed-in wallet.');
    });
    expect(await service.claimUnownedRelayerKey({ address: A, testFn: accepted })).toBe('unknown');
    expect(await service.claimUnownedRelayerKey({ address: A, testFn: accepted })).toBe('claimed');
  });
});

describe('relayer keys: testing a key at the relayer', () => {
  afterEach(() => vi.useRealTimers());

  const answer =
    (status: number, body = ''): RelayerFetch =>
    async () => ({ status, text: async () => body });

  it.each([
    ['200', answer(200), { ok: true, reason: null, status: 200 }],
    ['401', answer(401), { ok: false, reason: 'refused', status: 401 }],
    [
      '403 with an error',
      answer(403, '{"error":"key not for this address"}'),
      { ok: false, reason: 'refused', status: 403 },
    ],
    ['403 without one', answer(403, ''), { ok: false, reason: 'unreachable', status: 403 }],
    ['502', answer(502), { ok: false, reason: 'unreachable', status: 502 }],
    [
      'a network failure',
      (async () => {
        throw new TypeError('Failed to fetch');
      }) as RelayerFetch,
      { ok: false, reason: 'unreachable', status: 0 },
    ],
  ])('%s', async (_, fetchFn, expected) => {
    const { service } = setup();
    expect(await service.testRelayerKey({ key: 'k', address: A, fetchFn })).toEqual(expected);
  });

  it('refuses to ask without a usable key, wallet or fetch', async () => {
    const { service } = setup();
    const fetchFn = vi.fn(answer(200));
    expect(await service.testRelayerKey({ key: 'a b', address: A, fetchFn })).toMatchObject({ reason: 'malformed' });
    expect(await service.testRelayerKey({ key: 'k', address: 'x', fetchFn })).toMatchObject({ reason: 'no-signer' });
    expect(await service.testRelayerKey({ key: 'k', address: A })).toEqual({
      ok: false,
      reason: 'unreachable',
      status: 0,
    });
    expect(fetchFn).not.toHaveBeenCalled();
  });

  it('asks for the transactions with both key headers and gives up at 8 s', async () => {
    vi.useFakeTimers();
    const { service } = setup();
    const seen: { url: string; headers: Record<string, string> }[] = [];
    const held: RelayerFetch = (url, init) =>
      new Promise((_, reject) => {
        seen.push({ url, headers: init.headers });
        init.signal?.addEventListener('abort', () => reject(new Error('aborted')));
      });
    const result = service.testRelayerKey({ key: ' k ', address: CHECKSUM.toLowerCase(), fetchFn: held });
    await vi.advanceTimersByTimeAsync(7_999);
    expect(seen).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toEqual({ ok: false, reason: 'unreachable', status: 0 });
    expect(seen[0]).toEqual({
      url: 'https://relayer.test/transactions',
      headers: { RELAYER_API_KEY: 'k', RELAYER_API_KEY_ADDRESS: CHECKSUM },
    });
  });

  it('a key the relayer takes clears the wallet refusal', async () => {
    const { service } = setup();
    service.markRelayerKeyRefused({ address: A });
    await service.testRelayerKey({ key: 'k', address: A, fetchFn: answer(200) });
    expect(service.isRelayerKeyRefused({ address: A })).toBe(false);
  });
});
