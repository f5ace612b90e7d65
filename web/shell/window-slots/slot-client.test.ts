import { describe, expect, it, vi } from 'vitest';

import { createSlotClient, type SlotClientDeps } from './slot-client';

function client(
  answer: (cmd: string, args: Record<string, unknown>) => unknown,
  overrides: Partial<SlotClientDeps> = {},
) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const deps: SlotClientDeps = {
    invoke: (cmd, args) => {
      calls.push([cmd, args]);
      try {
        const v = answer(cmd, args);
        return v instanceof Error ? Promise.reject(v) : Promise.resolve(v);
      } catch (e) {
        return Promise.reject(e);
      }
    },
    browserBuild: false,
    readLegacyPlaces: () => ({ 1: [{ x: 1 }] }),
    showIfHidden: vi.fn(() => Promise.resolve(true)),
    ...overrides,
  };
  return { ...createSlotClient(deps), calls, deps };
}

describe('the slot claim', () => {
  it.each([
    [
      'a whole slot with places and layouts',
      { slot: 3, places: [{ x: 1 }, 'x', null, [1]], layouts: ['A', '', 7] },
      { slot: 3, places: [{ x: 1 }], layouts: ['A'] },
    ],
    ['lists missing', { slot: 1 }, { slot: 1, places: [], layouts: [] }],
    ['slot 0', { slot: 0, places: [] }, null],
    ['a fractional slot', { slot: 1.5 }, null],
    ['a slot as text', { slot: '2' }, null],
    ['no slot (all 100 held)', null, null],
    ['a refusal', new Error('not a market window'), null],
  ])('%s', async (_name, answer, want) => {
    const c = client(() => answer);
    await expect(c.claimWindowSlot('m1:::marketView', 'm0:::marketView')).resolves.toEqual(want);
    expect(c.calls).toEqual([['window_slot_claim', { label: 'm1:::marketView', inheritFrom: 'm0:::marketView' }]]);
  });

  it('waits for a started import, and a failed import is tried again by the next claim', async () => {
    let imports = 0;
    let release!: (v: unknown) => void;
    const c = client(() => undefined, {
      invoke: (cmd) => {
        if (cmd !== 'window_slot_import') return Promise.resolve({ slot: 1, places: [], layouts: [] });
        imports += 1;
        if (imports === 1) return Promise.reject(new Error('busy'));
        return new Promise((resolve) => {
          release = resolve;
        });
      },
    });
    await expect(c.importLegacyPlaces()).resolves.toBe(false);
    const claim = c.claimWindowSlot('m1:::marketView');
    await vi.waitFor(() => expect(imports).toBe(2));
    let claimed = false;
    void claim.then(() => (claimed = true));
    await Promise.resolve();
    expect(claimed).toBe(false);
    release(true);
    await expect(claim).resolves.toMatchObject({ slot: 1 });
    // A finished import is not sent again.
    await expect(c.importLegacyPlaces()).resolves.toBe(true);
    expect(imports).toBe(2);
  });

  it('an import the back end declines is kept: one promise, no retry', async () => {
    const c = client((cmd) => (cmd === 'window_slot_import' ? false : { slot: 1 }));
    const first = c.importLegacyPlaces();
    expect(c.importLegacyPlaces()).toBe(first);
    await expect(first).resolves.toBe(false);
    await c.claimWindowSlot('m1:::marketView');
    expect(c.calls.filter(([cmd]) => cmd === 'window_slot_import')).toEqual([
      ['window_slot_import', { places: { 1: [{ x: 1 }] } }],
    ]);
  });
});

describe('the command wrappers', () => {
  it.each([
    ['exactly true', true, true],
    ['a truthy non-boolean', 1, false],
    ['false', false, false],
    ['a refusal', new Error('a window records only itself'), false],
  ])('answer %s', async (_name, answer, want) => {
    const c = client(() => answer);
    const results = await Promise.all([
      c.sendSlotHint('m', 12, true),
      c.recordSlotPlace('m'),
      c.releaseSlot('m'),
      c.markSlotUnopened('m'),
      c.markSlotOpening('m'),
      c.moveFromOpener('m', 1, 2),
      c.markSlotPlacing('m'),
      c.awaitWindowShown('m', 10),
      c.beginSlotSorting('m'),
      c.endSlotSorting('m'),
    ]);
    expect(results.every((r) => r === want)).toBe(true);
  });

  it('sends what the commands take', async () => {
    const c = client(() => true);
    await c.recordSlotPlace('m');
    await c.recordSlotPlace('m', true);
    await c.sendSlotHint('m', -5, false);
    await c.awaitWindowShown('m', 12.6);
    await c.awaitWindowShown('m', -3);
    await c.beginSlotSorting('m');
    await c.endSlotSorting('m');
    await expect(c.moveFromOpener('m', Number.NaN, 2)).resolves.toBe(false);
    await expect(c.moveFromOpener('m', 1, Number.POSITIVE_INFINITY)).resolves.toBe(false);
    await c.moveFromOpener('m', 2120, 120);
    expect(c.calls).toEqual([
      ['window_slot_record', { label: 'm' }],
      ['window_slot_record', { label: 'm', placed: true }],
      ['window_slot_hint', { label: 'm', panelLogical: 0, collapsed: false }],
      ['window_slot_await_shown', { label: 'm', timeoutMs: 13 }],
      ['window_slot_await_shown', { label: 'm', timeoutMs: 0 }],
      ['window_slot_sorting', { label: 'm', begin: true }],
      ['window_slot_sorting', { label: 'm', begin: false }],
      ['window_slot_opener_move', { label: 'm', x: 2120, y: 120 }],
    ]);
  });

  it('a failed reveal shows the window itself; a declined one does not', async () => {
    const failed = client(() => new Error('no window'));
    await expect(failed.revealWindow('m')).resolves.toBe(true);
    expect(failed.deps.showIfHidden).toHaveBeenCalledWith('m');

    const declined = client(() => false);
    await expect(declined.revealWindow('m')).resolves.toBe(false);
    expect(declined.deps.showIfHidden).not.toHaveBeenCalled();

    const unshowable = client(() => new Error('no window'), { showIfHidden: () => Promise.reject(new Error('gone')) });
    await expect(unshowable.revealWindow('m')).resolves.toBe(false);
  });

  it('the browser build sends nothing and answers the fallbacks', async () => {
    const c = client(() => true, { browserBuild: true });
    await expect(c.claimWindowSlot('m')).resolves.toBeNull();
    await expect(c.importLegacyPlaces()).resolves.toBe(false);
    await expect(c.revealWindow('m')).resolves.toBe(false);
    await expect(c.recordSlotPlace('m')).resolves.toBe(false);
    await expect(c.moveFromOpener('m', 1, 2)).resolves.toBe(false);
    expect(c.calls).toEqual([]);
    expect(c.deps.showIfHidden).not.toHaveBeenCalled();
  });
});
