// The designer as its tests open it: the real page over an in-memory settings
// store, with the stored settings read back and written as another window would.
import { act, render } from '@testing-library/react';
import { useState } from 'react';
import { MemoryRouter } from 'react-router-dom';

import { getAtPath } from '../../../settings/store';
import {
  createUserSettingsProvider,
  useUserSettings,
  type UserSettingsValue,
} from '../../../settings/UserSettingsProvider';
import { LadderBuilderRoute } from './LadderBuilderRoute';

const Provider = createUserSettingsProvider(<T,>(_key: string, initial: T | (() => T)) => useState<T>(initial));

export function openBuilder() {
  const seen: { current: UserSettingsValue | null } = { current: null };
  function Probe() {
    seen.current = useUserSettings();
    return null;
  }
  render(
    <MemoryRouter>
      <Provider>
        <Probe />
        <LadderBuilderRoute />
      </Provider>
    </MemoryRouter>,
  );
  return {
    stored: (path: string) => getAtPath(seen.current?.storedSettings, path),
    write: (path: string, value: unknown) => act(() => seen.current?.updateSettings(path, value)),
  };
}
