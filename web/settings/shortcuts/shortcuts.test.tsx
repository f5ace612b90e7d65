// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useEffect, useState, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../shell/native', async () => (await import('../../shell/test-support/fake-native')).fakeNative);
const toastError = vi.hoisted(() => vi.fn());
vi.mock('react-toastify', async (original) => ({
  ...(await original<typeof import('react-toastify')>()),
  toast: Object.assign(vi.fn(), { error: toastError }),
}));

import type { MarketStaticValue } from '../../market-windows/MarketProvider';
import { MarketStaticContext } from '../../market-windows/MarketProvider';
import { createBetStakesProvider, useRunnerStakeSelection } from '../../ladder/views/BetStakesProvider';
import type { SelectedStake } from '../../ladder/stakes';
import { useModal } from '../../shell/modal';
import { settingsPage } from '../test-support/settings-page';
import { createSharedWorld, fakeUseStoredState } from '../test-support/synced-state-fake';
import { DEFAULT_SETTINGS } from '../defaults';
import { SettingsModal } from '../window/SettingsModal';
import {
  createFocusRegister,
  keyLabel,
  MARKET_VIEW_SHORTCUTS,
  matchShortcut,
  stepStake,
  nextPersistenceType,
} from './shortcut-rules';
import { ShortcutsProvider, useShortcuts, type ShortcutsValue } from './ShortcutsProvider';
import { useShortcutKeys, type ShortcutHandlers } from './useShortcutKeys';
import { BET_PANELS_EVENT, CYCLE_STAKE_EVENT } from './page-events';

afterEach(() => {
  cleanup();
  toastError.mockClear();
});

const SHORTCUTS = DEFAULT_SETTINGS.shortcuts;
const off = (name: string) => ({
  ...SHORTCUTS,
  [name]: { on: false, key: (SHORTCUTS as unknown as Record<string, { key: string }>)[name]!.key },
});
const input = () => document.createElement('input');
const editable = () => {
  const div = document.createElement('div');
  div.setAttribute('contenteditable', 'true');
  const inner = document.createElement('span');
  div.appendChild(inner);
  return inner;
};

describe('key matching', () => {
  it.each([
    ['an inactive master switch', { ...SHORTCUTS, active: false }, { key: 'b' }, {}, null],
    ['a text field', SHORTCUTS, { key: 'b', target: input() }, {}, null],
    ['an editable element', SHORTCUTS, { key: 'b', target: editable() }, {}, null],
    ['an open modal', SHORTCUTS, { key: 'b' }, { modalOpen: true }, null],
    ['a key-down without a key', SHORTCUTS, {}, {}, null],
    ['IME composition', SHORTCUTS, { key: 'b', isComposing: true }, {}, null],
    ['an upper-case key', SHORTCUTS, { key: 'B' }, {}, { name: 'cancelBuyUnmatchedBets', run: true }],
    [
      'a switched-off cancel',
      off('cancelBuyUnmatchedBets'),
      { key: 'b' },
      {},
      { name: 'cancelBuyUnmatchedBets', run: false },
    ],
    ['a switched-off stake step', off('changeStakeValue'), { key: 'a' }, {}, null],
    [
      'a held cancel where repeats are ignored',
      SHORTCUTS,
      { key: 'x', repeat: true },
      { ignoreRepeat: true },
      { name: 'cancelAllPendingBets', run: false },
    ],
    ['a held cancel elsewhere', SHORTCUTS, { key: 'x', repeat: true }, {}, { name: 'cancelAllPendingBets', run: true }],
    [
      'a held stake step',
      SHORTCUTS,
      { key: 'a', repeat: true },
      { ignoreRepeat: true },
      { name: 'changeStakeValue', run: true },
    ],
    [
      'a function key',
      { ...SHORTCUTS, flattenMarket: { on: true, key: 'f5' } },
      { key: 'F5' },
      {},
      { name: 'flattenMarket', run: true },
    ],
    ['a key the window has no handler for', SHORTCUTS, { key: 'b' }, { names: ['toggleBetPanels'] }, null],
    [
      'an entry that is a text reads as its default',
      { active: true, cancelBuyUnmatchedBets: 'q' },
      { key: 'b' },
      {},
      { name: 'cancelBuyUnmatchedBets', run: true },
    ],
    [
      'a key of the wrong type reads as its default',
      { active: true, toggleBetPanels: { on: true, key: 5 } },
      { key: 'o' },
      { names: ['toggleBetPanels'] },
      { name: 'toggleBetPanels', run: true },
    ],
    [
      'a null key never fires',
      { active: true, toggleBetPanels: { on: true, key: null } },
      { key: 'o' },
      { names: ['toggleBetPanels'] },
      null,
    ],
    ['a section that is not a record', 'b', { key: 'b' }, {}, null],
  ])('%s', (_name, shortcuts, event, options, expected) => {
    expect(matchShortcut(shortcuts, event, options)).toEqual(expected);
  });
});

describe('the market window’s key table', () => {
  const table = { table: MARKET_VIEW_SHORTCUTS, ignoreRepeat: true };
  it.each([
    [
      'centring wins a key it shares with a cancel',
      { ...SHORTCUTS, centerAllLadders: { on: true, key: 'b' } },
      { key: 'b' },
      { name: 'centerAllLadders', run: true },
    ],
    [
      'a switched-off centre key is still taken, so a cancel on the same key never fires',
      { ...SHORTCUTS, centerAllLadders: { on: false, key: 'b' } },
      { key: 'b' },
      { name: 'centerAllLadders', run: false },
    ],
    [
      'a held centre key keeps centring',
      SHORTCUTS,
      { key: 'h', repeat: true },
      { name: 'centerAllLadders', run: true },
    ],
    [
      'the cancel stored under its older name',
      { active: true, cancelBackUnmatchedBets: { on: true, key: 'q' } },
      { key: 'q' },
      { name: 'cancelBuyUnmatchedBets', run: true },
    ],
    [
      'a held cancel fires once',
      SHORTCUTS,
      { key: 'l', repeat: true },
      { name: 'cancelSellUnmatchedBets', run: false },
    ],
    [
      'a switched-off stake mode key is taken without acting',
      { ...SHORTCUTS, setStakeModeLiability: { on: false, key: 'm' } },
      { key: 'm' },
      { name: 'setStakeModeLiability', run: false },
    ],
    ['a switched-off stake step lets the key through', off('previousStakeValue'), { key: 'd' }, null],
    [
      'the order type changes by its key',
      { ...SHORTCUTS, changePersistenceType: { on: true, key: 'p' } },
      { key: 'P' },
      { name: 'changePersistenceType', run: true },
    ],
    [
      'a held flatten key flattens once',
      { ...SHORTCUTS, flattenMarket: { on: true, key: 'f' } },
      { key: 'f', repeat: true },
      { name: 'flattenMarket', run: false },
    ],
    ['the order type has no key until one is stored', SHORTCUTS, { key: 'p' }, null],
  ])('%s', (_name, shortcuts, event, expected) => {
    expect(matchShortcut(shortcuts, event, table)).toEqual(expected);
  });
});

function KeyListener({ handlers, ignoreRepeat }: { handlers: ShortcutHandlers; ignoreRepeat?: boolean }) {
  useShortcutKeys(handlers, { ignoreRepeat });
  return null;
}

function ModalOpener() {
  const { openModal } = useModal();
  useEffect(() => openModal({ Component: () => <p>modal</p> }), [openModal]);
  return null;
}

describe('the key listener', () => {
  const press = (init: KeyboardEventInit) => {
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    const stop = vi.spyOn(event, 'stopPropagation');
    act(() => void window.dispatchEvent(event));
    return { prevented: event.defaultPrevented, stopped: stop.mock.calls.length > 0 };
  };

  it('holding "x" cancels once; a switched-off shortcut keeps the key but does nothing', () => {
    const cancelAll = vi.fn();
    const cancelBuy = vi.fn();
    settingsPage(
      { shortcuts: { cancelBuyUnmatchedBets: { on: false, key: 'b' } } },
      <KeyListener handlers={{ cancelAllPendingBets: cancelAll, cancelBuyUnmatchedBets: cancelBuy }} ignoreRepeat />,
    );
    press({ key: 'x' });
    expect(press({ key: 'x', repeat: true })).toEqual({ prevented: true, stopped: true });
    expect(cancelAll).toHaveBeenCalledTimes(1);
    expect(press({ key: 'b' })).toEqual({ prevented: true, stopped: true });
    expect(cancelBuy).not.toHaveBeenCalled();
    expect(press({ key: 'q' })).toEqual({ prevented: false, stopped: false });
  });

  it.each([
    ['with shortcuts inactive', { shortcuts: { active: false } }, null],
    ['while a modal is open', undefined, <ModalOpener key="m" />],
  ])('does nothing %s', (_name, stored, extra) => {
    const cancelBuy = vi.fn();
    settingsPage(
      stored,
      <>
        {extra}
        <KeyListener handlers={{ cancelBuyUnmatchedBets: cancelBuy }} />
      </>,
    );
    expect(press({ key: 'b' }).prevented).toBe(false);
    expect(cancelBuy).not.toHaveBeenCalled();
  });
});

describe('the stake step and the persistence type', () => {
  const rail = [5, 10, 25, 100].map((value, id) => ({ id, value }));
  it.each([
    [3, 'next', 0],
    [0, 'prev', 3],
    [undefined, 'prev', 3],
    [undefined, 'next', 0],
    [1, 'next', 2],
    [9, 'next', undefined],
  ] as const)('from %s, %s gives %s', (current, direction, expected) => {
    expect(stepStake(rail, current, direction)?.id).toBe(expected);
  });
  it('gives none on an empty rail', () => expect(stepStake([], undefined, 'next')).toBeUndefined());

  it.each([
    ['GTC', 'FOK'],
    ['FOK', 'FAK'],
    ['FAK', 'GTC'],
    ['LIMIT', 'GTC'],
    [undefined, 'GTC'],
  ])('%s steps to %s', (from, to) => expect(nextPersistenceType(from)).toBe(to));
});

describe('the focus register', () => {
  it('passes the focus to the most recently registered ladder left', () => {
    const register = createFocusRegister();
    for (const id of ['r1', 'r2', 'r3']) register.register(id);
    expect(register.focused()).toBe('r1');
    register.focus('r2');
    register.unregister('r2');
    expect(register.focused()).toBe('r3');
    register.register('');
    register.unregister('r3');
    expect(register.focused()).toBe('r1');
    register.unregister('r1');
    expect(register.focused()).toBeNull();
  });
});

it.each([
  [' ', 'Space'],
  ['f5', 'F5'],
  ['b', 'B'],
  [null, '—'],
])('the key %j shows as %s', (key, label) => expect(keyLabel(key)).toBe(label));

function withShortcuts(
  stored: unknown,
  { tickSize, extra, withRail = false }: { tickSize?: number; extra?: ReactNode; withRail?: boolean } = {},
) {
  const Rail = withRail
    ? createBetStakesProvider(fakeUseStoredState(createSharedWorld(), 'main'))
    : ({ children }: { children?: ReactNode }) => children;
  const events: Event[] = [];
  const api: { current?: ShortcutsValue } = {};
  function Grab() {
    api.current = useShortcuts();
    return null;
  }
  const marketStatic = { marketId: 'm1', tickSize } as unknown as MarketStaticValue;
  const page = settingsPage(
    stored,
    <MarketStaticContext.Provider value={marketStatic}>
      <Rail>
        <ShortcutsProvider dispatch={(e) => void events.push(e)}>
          <Grab />
          {extra}
        </ShortcutsProvider>
      </Rail>
    </MarketStaticContext.Provider>,
  );
  return { ...page, events, shortcuts: () => api.current! };
}

describe('the shortcut actions', () => {
  it('refuses use outside its provider', () => {
    function Lost() {
      useShortcuts();
      return null;
    }
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Lost />)).toThrow('ShortcutsContext must be used within the ShortcutsProvider');
  });

  it.each([
    ['absent', undefined, false],
    ['true', true, false],
    ['exactly false', false, true],
    ['a text', 'false', false],
  ])('toggleBetPanels with betPanelExpanded %s writes and sends %s', (_name, stored, expanded) => {
    const page = withShortcuts({ marketGlobal: stored === undefined ? {} : { betPanelExpanded: stored } });
    act(() => page.shortcuts().toggleBetPanels());
    expect(page.storedSettings().marketGlobal!.betPanelExpanded).toBe(expanded);
    const sent = page.events.find((e) => e.type === BET_PANELS_EVENT) as CustomEvent;
    expect(sent.detail).toEqual({ expanded });
  });

  it.each([
    [0.01, false],
    [undefined, false],
    [0.005, true],
    [0.0025, true],
  ])('toggleLadderTickStructure on tick %s flips the fold: %s', (tickSize, flips) => {
    const page = withShortcuts({ marketGlobal: { force99TickLadder: false } }, { tickSize });
    act(() => page.shortcuts().toggleLadderTickStructure());
    expect(page.storedSettings().marketGlobal?.force99TickLadder ?? false).toBe(flips);
  });

  it('steps the stake with the rail when stakes are per market', () => {
    const page = withShortcuts({ marketGlobal: { selectBetStakeLadder: false } }, { withRail: true });
    const setStake = vi.fn();
    act(() => page.shortcuts().previousStakeValue(undefined, setStake));
    act(() => page.shortcuts().changeStakeValue({ id: 3, value: 100 }, setStake));
    expect(setStake.mock.calls).toEqual([[{ id: 3, value: 100 }], [{ id: 0, value: 5 }]]);
    expect(page.events).toEqual([]);
  });

  it('with per-ladder stakes and no runner ever hovered, no ladder reacts', () => {
    const world = createSharedWorld();
    const Stakes = createBetStakesProvider(fakeUseStoredState(world, 'main'));
    const seen: { stake?: SelectedStake } = {};
    function Ladder() {
      const [selections, setSelections] = useState<Record<string, unknown>>({});
      [seen.stake] = useRunnerStakeSelection({
        marketId: 'm1',
        selectionId: 's1',
        selections,
        setSelections: (next) => setSelections(next),
        marketSelectedBetStakeId: 1,
        perLadder: true,
      });
      return null;
    }
    const page = withShortcuts(
      { marketGlobal: { selectBetStakeLadder: true } },
      {
        extra: (
          <Stakes>
            <Ladder />
          </Stakes>
        ),
      },
    );
    act(() => page.shortcuts().changeStakeValue(undefined, vi.fn()));
    const sent = page.events.find((e) => e.type === CYCLE_STAKE_EVENT) as CustomEvent;
    expect(sent.detail).toEqual({ direction: 'next', selectionId: null });
    act(() => void window.dispatchEvent(new CustomEvent(CYCLE_STAKE_EVENT, { detail: sent.detail })));
    expect(seen.stake).toEqual({ id: 1, value: 10 });
    // Once the ladder has registered, the step reaches it.
    act(() => page.shortcuts().registerRunnerFocus('s1'));
    act(() => page.shortcuts().changeStakeValue(undefined, vi.fn()));
    const second = page.events.filter((e) => e.type === CYCLE_STAKE_EVENT)[1] as CustomEvent;
    act(() => void window.dispatchEvent(new CustomEvent(CYCLE_STAKE_EVENT, { detail: second.detail })));
    expect(seen.stake).toEqual({ id: 2, value: 25 });
  });
});

describe('the hot-keys tab', () => {
  function openHotKeys(stored?: unknown) {
    function Open() {
      const { openModal } = useModal();
      useEffect(() => openModal({ Component: SettingsModal, componentProps: { initialTab: 'hot-keys' } }), [openModal]);
      return null;
    }
    return settingsPage(stored, <Open />);
  }
  const keyButton = (name: string) => document.querySelector(`[data-shortcut="${name}"]`) as HTMLButtonElement;
  const key = (k: string) => act(() => void fireEvent.keyDown(document, { key: k }));

  it('assigning "a" to Toggle bet panels clears it from Next stake value', () => {
    const page = openHotKeys();
    fireEvent.click(keyButton('toggleBetPanels'));
    expect(keyButton('toggleBetPanels').textContent).toBe('press…');
    key('A');
    expect(keyButton('toggleBetPanels').textContent).toBe('A');
    expect(keyButton('changeStakeValue').textContent).toBe('—');
    expect(page.storedSettings().shortcuts).toMatchObject({
      toggleBetPanels: { key: 'a' },
      changeStakeValue: { key: null },
    });
  });

  it('refuses "!" with a toast and goes on capturing; Escape ends it and leaves the dialog open', () => {
    openHotKeys();
    fireEvent.click(keyButton('cancelBackUnmatchedBets'));
    key('!');
    expect(toastError).toHaveBeenCalledWith('Use a letter, a number or F1–F12');
    expect(keyButton('cancelBackUnmatchedBets').textContent).toBe('press…');
    key('Escape');
    expect(keyButton('cancelBackUnmatchedBets').textContent).toBe('B');
    expect(screen.queryByTestId('settings-modal')).not.toBeNull();
  });

  it('shows stored entries of the wrong type with their defaults', () => {
    openHotKeys({ shortcuts: { toggleBetPanels: 'o', centerAllLadders: { on: true, key: 5 } } });
    expect(keyButton('toggleBetPanels').textContent).toBe('O');
    expect(keyButton('centerAllLadders').textContent).toBe('H');
  });
});
