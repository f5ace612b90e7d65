// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { useEffect, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const toast = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
vi.mock('react-toastify', async (original) => ({
  ...(await original<typeof import('react-toastify')>()),
  toast: Object.assign(vi.fn(), toast),
}));
vi.mock('../../shell/native', async () => (await import('../../shell/test-support/fake-native')).fakeNative);

import { ActionsProvider, useActions, useActionsFn } from '../../streams/worker/ActionsProvider';
import type { CustomSound } from '../custom-sounds/client';
import { CustomSoundsContext, type CustomSoundsValue } from '../custom-sounds/CustomSoundsProvider';
import { settingsPage } from '../test-support/settings-page';
import { soundUrlOf } from './catalogue';
import { MarketActionSounds } from './MarketActionSounds';
import { SoundsTab } from './SoundsTab';

afterEach(cleanup);
beforeEach(() => {
  toast.error.mockClear();
  toast.success.mockClear();
});

const recordingService = () => {
  const calls: unknown[][] = [];
  const op =
    (name: string) =>
    (...args: unknown[]) =>
      void calls.push([name, ...args]);
  const service: Record<string, unknown> = Object.fromEntries(
    [
      'play',
      'marketSuspended',
      'marketGoesLive',
      'marketCloses',
      'beforeMarketGoesLive',
      'betIsPlaced',
      'betIsMatched',
      'betIsPartiallyMatched',
      'betIsCancelled',
    ].map((name) => [name, op(name)]),
  );
  return { service, calls };
};

const entry = (over: Record<string, unknown> = {}) => ({ on: true, sound: '', volume: 15, ...over });

const TONE: CustomSound = {
  id: '0123456789abcdef',
  name: 'Tone',
  ext: 'wav',
  mime: 'audio/wav',
  bytes: 8044,
  added_at: 1,
  key: 'custom:0123456789abcdef.wav',
};

function withSounds(sounds: CustomSound[], children: ReactNode) {
  const value: CustomSoundsValue = {
    sounds,
    add: vi.fn(),
    remove: vi.fn(),
    refresh: vi.fn(),
  };
  return <CustomSoundsContext.Provider value={value}>{children}</CustomSoundsContext.Provider>;
}

function tab(sound: Record<string, unknown>, sounds: CustomSound[] = []) {
  const { service, calls } = recordingService();
  const page = settingsPage({ sound }, withSounds(sounds, <SoundsTab />), 'main', service);
  return { page, calls, service };
}

const row = (event: string) => document.querySelector(`[data-sound-event="${event}"]`) as HTMLElement;

describe('the sounds tab', () => {
  it('lists the seven events in order under the master switch', () => {
    tab({ active: true });
    expect(screen.getByText('Event Sounds')).toBeTruthy();
    expect([...document.querySelectorAll('[data-sound-event]')].map((e) => e.getAttribute('data-sound-event'))).toEqual(
      [
        'onMarketSuspended',
        'onMarketLive',
        'onMarketClosed',
        'onBetMatched',
        'onBetPartiallyMatched',
        'onBetPlaced',
        'onBetCancelled',
      ],
    );
  });

  it.each([
    ['', [], 'Default'],
    ['ding-dong', [], 'Ding-dong'],
    [TONE.key, [TONE], 'Tone'],
    [TONE.key, [], 'Missing sound'],
    ['custom:ffffffffffffffff.mp3', [TONE], 'Missing sound'],
    ['retired-sound', [], 'Default'],
  ])('a stored sound %j with %j listed shows %s', (sound, sounds, shown) => {
    tab({ active: true, onBetMatched: entry({ sound }) }, sounds as CustomSound[]);
    expect(row('onBetMatched').querySelector('[data-select]')!.textContent).toContain(shown);
  });

  it('the picker offers Default, the custom group when there are sounds, the built-in group, and the add entry', () => {
    tab({ active: true }, [TONE]);
    fireEvent.click(row('onBetPlaced').querySelector('[data-select]')!);
    const list = screen.getByRole('listbox');
    expect(list.textContent).toMatch(/^DefaultCustomToneBuilt-inChime.*Cancel 4Add a custom sound…$/);
  });

  it.each([
    [
      'a chosen sound plays its file without fallback',
      entry({ sound: 'coin', volume: 70 }),
      [['play', soundUrlOf('coin'), 70]],
    ],
    ['Default plays the operation without a file', entry({ volume: 0 }), [['betIsCancelled', undefined, 0]]],
    ['a missing volume reads 15', { on: true, sound: '' }, [['betIsCancelled', undefined, 15]]],
  ])('%s, with sounds switched off', (_what, stored, expected) => {
    const { calls } = tab({ active: false, onBetCancelled: stored });
    fireEvent.click(within(row('onBetCancelled')).getByRole('button', { name: 'Play sound' }));
    expect(calls).toEqual(expected);
  });

  it('play on a service without the operation shows "Sound not found"', () => {
    const page = settingsPage({ sound: { active: true } }, <SoundsTab />, 'main', { play: vi.fn() });
    fireEvent.click(within(row('onMarketLive')).getByRole('button', { name: 'Play sound' }));
    expect(toast.error).toHaveBeenCalledWith('Sound not found');
    expect(page).toBeTruthy();
  });

  it.each([
    ['reaching 0 while on switches the event off', true, 20, 0, { on: false, volume: 0 }],
    ['leaving 0 while off switches it on', false, 0, 35, { on: true, volume: 35 }],
    ['moving above 0 while off leaves it off', false, 20, 35, { on: false, volume: 35 }],
    ['reaching 0 while off leaves it off', false, 20, 0, { on: false, volume: 0 }],
  ])('%s, in one write', (_what, on, from, to, stored) => {
    const { page } = tab({ active: true, onMarketClosed: entry({ on, volume: from }) });
    const writes = vi.spyOn(page.world.storage, 'setItem');
    fireEvent.change(row('onMarketClosed').querySelector('input[type="range"]')!, { target: { value: String(to) } });
    expect(writes).toHaveBeenCalledTimes(1);
    expect(page.storedSettings().sound!.onMarketClosed).toMatchObject(stored);
  });
});

/** Pushes a batch into the window's action list once mounted, and shows what is left of it. */
function Actions({ batch }: { batch: unknown[] }) {
  const { pushActions } = useActionsFn();
  const left = useActions();
  useEffect(() => pushActions(batch), [pushActions, batch]);
  return <output data-testid="left">{left.length}</output>;
}

describe('market action sounds', () => {
  const settings = {
    sound: {
      active: true,
      partialFillSeeded: true,
      onBetMatched: entry({ sound: 'coin', volume: 50 }),
      onBetPartiallyMatched: entry({ volume: 25 }),
      onMarketLive: entry({ on: false }),
      onMarketSuspended: entry({ volume: 5 }),
    },
  };
  const batch = [
    { type: 'bet_partially_matched', selectionId: 7 },
    { type: 'bet_matched', selectionId: 7 },
    { type: 'bet_partially_matched', selectionId: 8 },
    { type: 'market_became_live' },
    { type: 'market_became_suspended' },
    { type: 'runner_removed' },
  ];

  function page(label: string) {
    const { service, calls } = recordingService();
    settingsPage(
      settings,
      <ActionsProvider>
        <MarketActionSounds />
        <Actions batch={batch} />
      </ActionsProvider>,
      label,
      service,
    );
    return calls;
  }

  it('a market view takes the batch, clears the list and plays what sounds', async () => {
    const calls = page('market-1:::marketView');
    await act(async () => {});
    expect(screen.getByTestId('left').textContent).toBe('0');
    expect(calls).toEqual([
      ['betIsMatched', soundUrlOf('coin'), 50],
      ['betIsPartiallyMatched', '', 25],
      ['marketSuspended', '', 5],
    ]);
  });

  it.each(['main', 'market-1:::marketView:::chart', 'market:::1'])(
    'the window %s leaves the list alone',
    async (label) => {
      const calls = page(label);
      await act(async () => {});
      expect(screen.getByTestId('left').textContent).toBe(String(batch.length));
      expect(calls).toEqual([]);
    },
  );
});
