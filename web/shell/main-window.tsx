import { useMemo, useState, type ReactNode } from 'react';

import { windowRoles } from './roles';
import { requiredContext } from './required-context';

export interface MainWindowValue {
  isMainWindow: boolean;
  isMarketUndockWindow: boolean;
  alwaysOnTop: boolean;
  setAlwaysOnTop: (on: boolean) => void;
  currentWindow: string;
}

export const [MainWindowContext, useMainWindow] = requiredContext<MainWindowValue>(
  'MainWindowContext',
  'useMainWindow must be used within a MainWindowProvider',
);

export function MainWindowProvider({ label, children }: { label: string; children?: ReactNode }) {
  const [alwaysOnTop, setAlwaysOnTop] = useState(false);
  const roles = useMemo(() => windowRoles(label), [label]);
  const value = useMemo(
    () => ({
      isMainWindow: roles.isMainWindow,
      isMarketUndockWindow: roles.isMarketUndockWindow,
      alwaysOnTop,
      setAlwaysOnTop,
      currentWindow: label,
    }),
    [roles, alwaysOnTop, label],
  );
  return <MainWindowContext.Provider value={value}>{children}</MainWindowContext.Provider>;
}
