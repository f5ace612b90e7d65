// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createOrderRegistry, ORDER_REGISTRY_KEY, ORDER_REGISTRY_TTL_MS } from './order-registry';
import type { StoreDeps } from './web-storage';

const t0 = 1_700_000_000_000;
let clock = t0;

function deps(over: Partial<StoreDeps> = {}): StoreDeps {
  return {
    storage: localStorage,
    now: () => clock,
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    setRepeat: (fn, ms) => setInterval(fn, ms),
    clearRepeat: (h) => clearInterval(h as ReturnType<typeof setInterval>),
    events: window,
    ...over,
  };
}
const stored = () =>
  JSON.parse(localStorage.getItem(ORDER_REGISTRY_KEY) ?? '{}') as Record<string, { placedAtMs: number; side: string }>;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  clock = t0;
});
afterEach(() => vi.useRealTimers());

describe('order registry', () => {
  it('keeps one entry per id, at the end, with the latest fields', () => {
    const reg = createOrderRegistry(deps());
    expect(reg.registerOrder({ orderId: ' a ', side: 'BACK', size: 5 })).toBe(true);
    reg.registerOrder({ orderId: 'b', side: 'L' });
    reg.registerOrder({ orderId: 'a', side: 'SELL', price: '0.4' });
    vi.advanceTimersByTime(250);
    expect(Object.keys(stored())).toEqual(['b', 'a']);
    expect(reg.lookupOrder('a')).toMatchObject({
      side: 'SELL',
      price: 0.4,
      size: null,
      status: 'live',
      placedAtMs: t0,
    });
    reg.dispose();
  });

  it.each([
    ['no id', { side: 'BUY' }],
    ['blank id', { orderId: '  ', side: 'BUY' }],
    ['unknown side', { orderId: 'a', side: 'HOLD' }],
  ])('refuses an entry with %s', (_name, input) => {
    expect(createOrderRegistry(deps()).registerOrder(input)).toBe(false);
  });

  it('forgets an entry a day and a millisecond old, and sweeps', () => {
    const reg = createOrderRegistry(deps());
    reg.registerOrder({ orderId: 'a', side: 'BUY' });
    reg.registerOrder({ orderId: 'b', side: 'BUY' });
    vi.advanceTimersByTime(250);
    clock = t0 + ORDER_REGISTRY_TTL_MS + 1;
    expect(reg.lookupOrder('a')).toBeNull();
    vi.advanceTimersByTime(60_000);
    expect(stored()).toEqual({});
    reg.dispose();
  });

  it('drops the first of 10,001 registrations', () => {
    const reg = createOrderRegistry(deps());
    for (let i = 0; i <= 10_000; i++) reg.registerOrder({ orderId: `o${i}`, side: 'BUY' });
    expect([reg.lookupOrder('o0'), reg.lookupOrder('o1')?.orderId]).toEqual([null, 'o1']);
    reg.dispose();
  });

  it('attributes a trade to the taker order, else the first registered maker order', () => {
    const reg = createOrderRegistry(deps());
    reg.registerOrder({ orderId: 'mine', side: 'LAY' });
    reg.registerOrder({ orderId: 'taker', side: 'BUY' });
    const makers = [{ order_id: 'x' }, { id: 'mine', matched_amount: '5' }];
    expect(reg.attributeTrade({ takerOrderId: 'nope', makerOrders: makers })).toMatchObject({
      role: 'MAKER',
      side: 'SELL',
      makerEntry: makers[1],
    });
    expect(reg.attributeTrade({ takerOrderId: 'taker', makerOrders: makers })).toMatchObject({
      role: 'TAKER',
      side: 'BUY',
    });
    expect(reg.attributeTrade({ takerOrderId: 'nope', makerOrders: [{ orderId: 'x' }] })).toBeNull();
    reg.dispose();
  });

  it('saves at once when the page goes away', () => {
    const reg = createOrderRegistry(deps());
    reg.registerOrder({ orderId: 'a', side: 'BUY' });
    window.dispatchEvent(new Event('pagehide'));
    expect(Object.keys(stored())).toEqual(['a']);
    reg.dispose();
  });

  it('loads fresh entries with a valid side and removes unparsable text', () => {
    const entries = JSON.stringify({
      ok: { orderId: 'ok', side: 'B', placedAtMs: t0 - 1000 },
      old: { orderId: 'old', side: 'BUY', placedAtMs: t0 - ORDER_REGISTRY_TTL_MS },
      bad: { orderId: 'bad', side: 'X', placedAtMs: t0 },
    });
    const proto = `"__proto__":{"orderId":"__proto__","side":"SELL","placedAtMs":${t0}}`;
    localStorage.setItem(ORDER_REGISTRY_KEY, `${entries.slice(0, -1)},${proto}}`);
    const reg = createOrderRegistry(deps());
    expect([
      reg.lookupOrder('ok')?.side,
      reg.lookupOrder('old'),
      reg.lookupOrder('bad'),
      reg.lookupOrder('__proto__')?.side,
    ]).toEqual(['BUY', null, null, 'SELL']);
    expect(Object.getPrototypeOf({})).toBe(Object.prototype);
    localStorage.setItem(ORDER_REGISTRY_KEY, '{not json');
    createOrderRegistry(deps()).dispose();
    expect(localStorage.getItem(ORDER_REGISTRY_KEY)).toBeNull();
    reg.dispose();
  });

  it('keeps both windows’ entries when they save in turn without events', () => {
    const one = createOrderRegistry(deps({ events: null }));
    const two = createOrderRegistry(deps({ events: null }));
    one.registerOrder({ orderId: 'a', side: 'BUY' });
    vi.advanceTimersByTime(250);
    two.registerOrder({ orderId: 'b', side: 'SELL' });
    vi.advanceTimersByTime(250);
    expect(Object.keys(stored()).sort()).toEqual(['a', 'b']);
    expect(two.lookupOrder('a')?.side).toBe('BUY');
  });

  it('takes newer entries from a storage event', () => {
    const reg = createOrderRegistry(deps());
    reg.registerOrder({ orderId: 'a', side: 'BUY' });
    const newValue = JSON.stringify({
      a: { orderId: 'a', side: 'SELL', placedAtMs: t0 + 5 },
      c: { orderId: 'c', side: 'BUY', placedAtMs: t0 - 5 },
    });
    window.dispatchEvent(new StorageEvent('storage', { key: ORDER_REGISTRY_KEY, newValue }));
    expect([reg.lookupOrder('a')?.side, reg.lookupOrder('c')?.side]).toEqual(['SELL', 'BUY']);
    const older = JSON.stringify({ a: { orderId: 'a', side: 'BUY', placedAtMs: t0 } });
    window.dispatchEvent(new StorageEvent('storage', { key: ORDER_REGISTRY_KEY, newValue: older }));
    expect(reg.lookupOrder('a')?.side).toBe('SELL');
    reg.dispose();
  });

  it('works in memory when storage throws', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    };
    const reg = createOrderRegistry(deps({ storage: broken }));
    reg.registerOrder({ orderId: 'a', side: 'BUY' });
    vi.advanceTimersByTime(250);
    expect(reg.lookupOrder('a')?.side).toBe('BUY');
    reg.dispose();
  });
});
