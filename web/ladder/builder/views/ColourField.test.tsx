// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';

import { getAtPath } from '../../../settings/store';
import {
  createUserSettingsProvider,
  useUserSettings,
  type UserSettingsValue,
} from '../../../settings/UserSettingsProvider';
import { ColourRows, OpenPickerContext } from './ColourField';

afterEach(cleanup);

const Provider = createUserSettingsProvider(<T,>(_key: string, initial: T | (() => T)) => useState<T>(initial));

function Pickers({ children }: { children: React.ReactNode }) {
  const [open, setOpen] = useState<string | null>(null);
  return <OpenPickerContext.Provider value={{ open, setOpen }}>{children}</OpenPickerContext.Provider>;
}

function renderColours(roles: string[], look = 'dark-trading') {
  const seen: { current: UserSettingsValue | null } = { current: null };
  function Probe() {
    seen.current = useUserSettings();
    return null;
  }
  render(
    <Provider>
      <Probe />
      <Pickers>
        <ColourRows roles={roles} />
      </Pickers>
    </Provider>,
  );
  act(() => seen.current?.updateSettings('marketGlobal.ladderLook', look));
  return {
    skin: () => getAtPath(seen.current?.storedSettings, 'marketGlobal.ladderSkin') ?? {},
    write: (path: string, value: unknown) => act(() => seen.current?.updateSettings(path, value)),
  };
}

const box = (label: string) => screen.getByLabelText(`${label} colour`) as HTMLInputElement;
function type(label: string, text: string, key?: string) {
  act(() => box(label).focus());
  fireEvent.change(box(label), { target: { value: text } });
  if (key) fireEvent.keyDown(box(label), { key });
  else fireEvent.blur(box(label));
}

describe('a colour field', () => {
  it.each([
    ['fff', '#FFFFFF'],
    ['#12345678', '#12345678'],
    ['abcdefff', '#ABCDEF'],
  ])('typing %s writes %s for the current look only', (text, stored) => {
    const page = renderColours(['pnlPos', 'pnlNeg']);
    page.write('marketGlobal.ladderSkin', { 'dark-v2': { pnlPos: '#111111' } });
    type('Profit', text, 'Enter');
    expect(page.skin()).toEqual({ 'dark-v2': { pnlPos: '#111111' }, 'dark-trading': { pnlPos: stored } });
    expect(box('Profit').value).toBe(stored);
  });

  it('marks a text that is no colour and writes nothing; Escape throws the typing away', () => {
    const page = renderColours(['pnlPos']);
    const before = box('Profit').value;
    act(() => box('Profit').focus());
    fireEvent.change(box('Profit'), { target: { value: 'ff' } });
    expect(box('Profit').getAttribute('aria-invalid')).toBe('true');
    fireEvent.blur(box('Profit'));
    expect(page.skin()).toEqual({});
    type('Profit', '#00ff00', 'Escape');
    expect(page.skin()).toEqual({});
    expect(box('Profit').value).toBe(before);
  });

  it('↺ drops one override, Reset all the whole look, and both show only while there is one', () => {
    const page = renderColours(['pnlPos', 'pnlNeg']);
    expect(screen.queryByText('Reset all')).toBeNull();
    page.write('marketGlobal.ladderSkin', { 'dark-trading': { pnlPos: '#111111', pnlNeg: '#222222' } });
    expect(box('Profit').value).toBe('#111111');
    fireEvent.click(screen.getByRole('button', { name: 'Reset Profit to the shipped colour' }));
    expect(page.skin()).toEqual({ 'dark-trading': { pnlNeg: '#222222' } });
    expect(box('Profit').value).not.toBe('#111111');
    fireEvent.click(screen.getByText('Reset all'));
    expect(getAtPath(page.skin(), 'dark-trading') ?? {}).toEqual({});
    expect(screen.queryByRole('button', { name: /to the shipped colour/ })).toBeNull();
  });

  it('opens one picker at a time and shows the colour’s opacity', () => {
    const page = renderColours(['pnlPos', 'pnlNeg']);
    page.write('marketGlobal.ladderSkin', { 'dark-trading': { pnlNeg: '#22222280' } });
    fireEvent.click(screen.getByRole('button', { name: 'Profit' }));
    expect(screen.getAllByTestId('colour-picker')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Loss' }));
    expect(screen.getAllByTestId('colour-picker')).toHaveLength(1);
    expect(screen.getByText('50% opaque')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Loss' }));
    expect(screen.queryByTestId('colour-picker')).toBeNull();
  });
});
