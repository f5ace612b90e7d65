// @vitest-environment jsdom
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { createInterfaceTexts } from '../../locales/i18n';
import { createSharedWorld, fakeUseStoredState, type SharedWorld } from '../../settings/test-support/synced-state-fake';
import { CYCLE_STAKE_EVENT, STAKE_PRESET_REMOVED_EVENT, type SelectedStake } from '../stakes';
import {
  createBetStakesProvider,
  useBetStakes,
  useRunnerStakeSelection,
  type BetStakesValue,
} from './BetStakesProvider';
import { CustomStakeInput, StakeRail } from './StakeRail';

const texts = createInterfaceTexts();

function openWindow(world: SharedWorld, label: string, events: Event[] = []) {
  const Provider = createBetStakesProvider(fakeUseStoredState(world, label), (e) => void events.push(e));
  const seen: { ctx: BetStakesValue | null; stake?: SelectedStake } = { ctx: null };
  function Probe() {
    seen.ctx = useBetStakes();
    const [stake, setStake] = useState<SelectedStake | undefined>({ id: 1, value: 10 });
    seen.stake = stake;
    return (
      <>
        <StakeRail selectedBetStake={stake} setSelectedBetStake={setStake} />
        <CustomStakeInput selectedBetStake={stake} setSelectedBetStake={setStake} />
      </>
    );
  }
  const view = render(
    <I18nextProvider i18n={texts}>
      <Provider>
        <Probe />
      </Provider>
    </I18nextProvider>,
  );
  return { view, seen, values: () => seen.ctx!.betStakeValues.map((e) => e.value) };
}

afterEach(() => document.body.replaceChildren());

describe('the stake rail across windows', () => {
  it('shows a write of one window in the other without a storage write there', () => {
    const world = createSharedWorld();
    const a = openWindow(world, 'main');
    const b = openWindow(world, 'market:::1');
    const writes = vi.spyOn(world.storage, 'setItem');
    act(() => a.seen.ctx!.updateStakeValue(2, 40));
    expect(b.values()).toEqual([5, 10, 40, 100]);
    expect(writes).toHaveBeenCalledTimes(1);
    act(() => b.seen.ctx!.addStake());
    expect(a.values()).toEqual([5, 10, 40, 100, 100]);
  });

  it('edits a button in place: "2,5" saves 2.5 and the selected entry takes the new value', () => {
    const world = createSharedWorld();
    const w = openWindow(world, 'main');
    const rail = within(w.view.container);
    fireEvent.doubleClick(rail.getByRole('button', { name: '10' }));
    const input = rail.getByRole('textbox', { name: 'Edit stake' });
    fireEvent.change(input, { target: { value: '2,5' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(w.values()).toEqual([5, 2.5, 25, 100]);
    expect(w.seen.stake).toEqual({ id: 1, value: 2.5 });
    expect(rail.getByRole('button', { name: '2.5' }).title).toBe('Double click to edit stake');

    fireEvent.doubleClick(rail.getByRole('button', { name: '5' }));
    const again = rail.getByRole('textbox', { name: 'Edit stake' });
    fireEvent.change(again, { target: { value: '250000' } });
    fireEvent.blur(again);
    expect(w.values()).toEqual([100000, 2.5, 25, 100]);
  });

  it('announces a removal, and refuses to remove the last entry', () => {
    const world = createSharedWorld();
    const events: Event[] = [];
    const w = openWindow(world, 'main', events);
    act(() => w.seen.ctx!.removeStake(1));
    expect(w.values()).toEqual([5, 25, 100]);
    expect(events.map((e) => [e.type, (e as CustomEvent).detail])).toEqual([[STAKE_PRESET_REMOVED_EVENT, { id: 1 }]]);
    act(() => w.seen.ctx!.setBetStakeValues([{ id: 0, value: 9 }]));
    act(() => w.seen.ctx!.removeStake(0));
    expect(w.values()).toEqual([9]);
    expect(events).toHaveLength(1);
  });

  it('refuses letters and a second point in the custom field, and restores it when left empty', () => {
    const world = createSharedWorld();
    const w = openWindow(world, 'main');
    const field = within(w.view.container).getAllByRole('textbox')[0] as HTMLInputElement;
    for (const typed of ['abc', '1.2.3']) fireEvent.change(field, { target: { value: typed } });
    expect(field.value).toBe('1');
    fireEvent.focus(field);
    expect(w.seen.stake).toEqual({ id: 'custom', value: 1 });
    fireEvent.change(field, { target: { value: '7,5' } });
    expect(w.seen.stake).toEqual({ id: 'custom', value: 7.5 });
    fireEvent.change(field, { target: { value: '' } });
    fireEvent.blur(field);
    expect(field.value).toBe('7.5');
  });
});

describe('a runner selection', () => {
  it('is stored under the runner key and cycled by the shortcut event', () => {
    const world = createSharedWorld();
    const Provider = createBetStakesProvider(fakeUseStoredState(world, 'main'));
    const seen: { stake?: SelectedStake; selections: Record<string, unknown> } = { selections: {} };
    function Runner() {
      const [selections, setSelections] = useState<Record<string, unknown>>({});
      seen.selections = selections;
      const [stake] = useRunnerStakeSelection({
        marketId: 'm1',
        selectionId: 's1',
        selections,
        setSelections: (next) => setSelections(next),
        marketSelectedBetStakeId: 1,
        perLadder: true,
      });
      seen.stake = stake;
      return null;
    }
    render(
      <Provider>
        <Runner />
      </Provider>,
    );
    expect(seen.stake).toEqual({ id: 1, value: 10 });
    const cycle = (direction: string, selectionId = 's1') =>
      act(() => void window.dispatchEvent(new CustomEvent(CYCLE_STAKE_EVENT, { detail: { direction, selectionId } })));
    cycle('prev');
    cycle('prev');
    expect(seen.stake).toEqual({ id: 3, value: 100 });
    expect(seen.selections).toEqual({ 'm1::s1': 3 });
    cycle('next', 'other');
    cycle('next');
    expect(seen.stake).toEqual({ id: 0, value: 5 });
    expect(screen.queryByRole('button')).toBeNull();
  });
});
