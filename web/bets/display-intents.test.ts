// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { buildDisplayIntent } from './display-intent';
import { createDisplayIntentStore, DISPLAY_INTENT_KEY, pendingIntentKey } from './display-intents';
import { createOrderRegistry, type OrderRegistry } from './order-registry';
import type { StoreDeps } from './web-storage';

let clock = 1_000;
let queue: (() => void)[] = [];
const runTasks = () => {
  const q = queue;
  queue = [];
  q.forEach((fn) => fn());
};
const deps = (
  over: Partial<StoreDeps> & { registry?: OrderRegistry } = {},
): StoreDeps & { registry?: OrderRegistry } => ({
  storage: localStorage,
  now: () => clock,
  defer: (fn) => queue.push(fn),
  events: null,
  ...over,
});
const stored = () =>
  JSON.parse(localStorage.getItem(DISPLAY_INTENT_KEY) ?? '{}') as Record<string, { storedAt: number }>;
const intent = (runner: string) => ({ displayMarketId: 'm', displayRunnerId: runner, displaySide: 'back' });

beforeEach(() => {
  localStorage.clear();
  clock = 1_000;
  queue = [];
});

describe('building an intent', () => {
  it.each([
    [
      'side in any case',
      ['m', 'r', 'LAY', 0.5, 10, 0],
      { displayMarketId: 'm', displayRunnerId: 'r', displaySide: 'lay', displayPrice: 0.5, displayStakeValue: 10 },
    ],
    [
      '"b" and the runner object',
      ['m', { selectionId: 'r', tickSize: 0.001 }, 'b', 0.0237, undefined, 12],
      { displayRunnerId: 'r', displaySide: 'back', displayPrice: 0.023, displayTypedValue: 12, displayTick: 0.001 },
    ],
    [
      'a price snapped to the cents tick',
      ['m', { id: 'r2', tickSize: 0.01 }, 'back', 0.523],
      { displayRunnerId: 'r2', displayPrice: 0.52 },
    ],
  ] as const)('%s', (_name, args, expected) => {
    const built = buildDisplayIntent(...(args as unknown as Parameters<typeof buildDisplayIntent>));
    expect(built).toMatchObject(expected);
    if (!('displayTick' in expected)) expect(built).not.toHaveProperty('displayTick');
  });

  it.each([
    ['unknown side', ['m', 'r', 'up']],
    ['no runner', ['m', {}, 'back']],
    ['no market', ['', 'r', 'back']],
  ] as const)('gives nothing with %s', (_name, args) => {
    expect(buildDisplayIntent(...(args as unknown as Parameters<typeof buildDisplayIntent>))).toBeNull();
  });
});

describe('display intent store', () => {
  it('looks intents up under every id shape and by pending key', () => {
    const store = createDisplayIntentStore(deps());
    store.setDisplayIntent({ orderId: ' o1 ', displayIntent: intent('r') });
    store.setDisplayIntent({ orderId: 42, displayIntent: intent('n') });
    store.setDisplayIntent({ orderId: pendingIntentKey('tok', 'buy'), displayIntent: intent('p') });
    store.setDisplayIntent({ orderId: 'x', displayIntent: 'not an object' });
    for (const ref of [
      'o1',
      { id: 'o1' },
      { orderId: 'o1' },
      { order_id: 'o1' },
      { maker_order_id: 'o1' },
      { makerOrderId: 'o1' },
    ]) {
      expect(store.getDisplayIntent(ref)?.displayRunnerId).toBe('r');
    }
    expect([
      store.getDisplayIntent(42)?.displayRunnerId,
      store.getDisplayIntent('pending:tok:BUY')?.displayRunnerId,
      store.getDisplayIntent('x'),
    ]).toEqual(['n', 'p', null]);
  });

  it('saves once per task and drops the oldest past 5,000', () => {
    const store = createDisplayIntentStore(deps());
    for (let i = 0; i <= 5_000; i++) {
      clock++;
      store.setDisplayIntent({ orderId: `o${i}`, displayIntent: intent('r') });
    }
    expect(queue).toHaveLength(1);
    runTasks();
    const keys = Object.keys(stored());
    expect([keys.length, keys.includes('o0'), keys.includes('o1')]).toEqual([5_000, false, true]);
  });

  it('keeps a hit from eviction once the store holds 4,500', () => {
    const store = createDisplayIntentStore(deps());
    for (let i = 0; i < 5_000; i++) store.setDisplayIntent({ orderId: `o${i}`, displayIntent: intent('r') });
    runTasks();
    store.getDisplayIntent('o0');
    expect(queue).toHaveLength(0);
    store.setDisplayIntent({ orderId: 'new', displayIntent: intent('r') });
    expect([store.getDisplayIntent('o0'), store.getDisplayIntent('o1')].map((i) => i?.displayRunnerId ?? null)).toEqual(
      ['r', null],
    );
  });

  it('loads the newest 5,000 and removes unparsable text', () => {
    const entries: Record<string, unknown> = { bad: { storedAt: 'x', displayIntent: intent('r') } };
    for (let i = 0; i < 5_001; i++) entries[`o${i}`] = { storedAt: 10_000 - i, displayIntent: intent('r') };
    localStorage.setItem(DISPLAY_INTENT_KEY, JSON.stringify(entries));
    const store = createDisplayIntentStore(deps());
    expect([
      store.getDisplayIntent('o0')?.displayRunnerId,
      store.getDisplayIntent('o5000'),
      store.getDisplayIntent('bad'),
    ]).toEqual(['r', null, null]);
    localStorage.setItem(DISPLAY_INTENT_KEY, 'oops');
    createDisplayIntentStore(deps());
    expect(localStorage.getItem(DISPLAY_INTENT_KEY)).toBeNull();
  });

  /** Two windows on one storage that stored an intent each and saved in turn, without events. */
  function twoWindows() {
    const one = createDisplayIntentStore(deps());
    const two = createDisplayIntentStore(deps());
    one.setDisplayIntent({ orderId: 'a', displayIntent: intent('r1') });
    runTasks();
    clock++;
    two.setDisplayIntent({ orderId: 'b', displayIntent: intent('r2') });
    runTasks();
    return { one, two };
  }
  const saveAnother = (store: ReturnType<typeof createDisplayIntentStore>, id: string) => {
    clock++;
    store.setDisplayIntent({ orderId: id, displayIntent: intent(id) });
    runTasks();
  };

  it('keeps both windows’ intents when they save in turn without events', () => {
    const { two } = twoWindows();
    expect(Object.keys(stored()).sort()).toEqual(['a', 'b']);
    expect(two.getDisplayIntent('a')?.displayRunnerId).toBe('r1');
  });

  it('keeps a cleared intent cleared unless another window stores it again later', () => {
    const { one, two } = twoWindows();
    clock++;
    one.clearDisplayIntent('a');
    runTasks();
    expect(Object.keys(stored())).toEqual(['b']);
    // The other window still holds its older copy and saves: it does not come back.
    saveAnother(two, 'c');
    saveAnother(one, 'd');
    expect([one.getDisplayIntent('a'), stored().a]).toEqual([null, undefined]);
    // Stored again after the clear, it does.
    clock++;
    two.setDisplayIntent({ orderId: 'a', displayIntent: intent('again') });
    runTasks();
    saveAnother(one, 'e');
    expect(one.getDisplayIntent('a')?.displayRunnerId).toBe('again');
  });

  it('merges another window’s write from a storage event', () => {
    const store = createDisplayIntentStore(deps({ events: window }));
    const newValue = JSON.stringify({ z: { storedAt: 5, displayIntent: intent('rz') } });
    window.dispatchEvent(new StorageEvent('storage', { key: DISPLAY_INTENT_KEY, newValue }));
    expect(store.getDisplayIntent('z')?.displayRunnerId).toBe('rz');
    store.dispose();
  });

  it('finds the stored intent, else the registered one, when it has runner and side', () => {
    const registry = createOrderRegistry({ storage: null, now: () => clock, events: null, defer: () => {} });
    registry.registerOrder({ orderId: 'a', side: 'BUY', displayIntent: intent('reg') });
    registry.registerOrder({ orderId: 'b', side: 'BUY', displayIntent: { displaySide: 'back' } });
    const store = createDisplayIntentStore(deps({ registry }));
    store.setDisplayIntent({ orderId: 'a', displayIntent: { displaySide: 'lay' } });
    store.setDisplayIntent({ orderId: 'c', displayIntent: intent('own') });
    expect(['a', 'b', 'c'].map((id) => store.findDisplayIntent(id)?.displayRunnerId ?? null)).toEqual([
      'reg',
      null,
      'own',
    ]);
  });
});
