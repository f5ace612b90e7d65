import { createContext, useContext, useMemo, useState, type ReactNode } from 'react';

import { windowRoles } from './roles';

export interface MainWindowValue {
  isMainWindow: boolean;
  isMarketUndockWindow: boolean;
  alwaysOnTop: boolean;
  setAlwaysOnTop: (on: boolean) => void;
  currentWindow: string;
}

export const MainWindowContext = createContext<MainWindowValue | null>(null);
MainWindowContext.displayName = 'MainWindowContext';

export function useMainWindow(): MainWindowValue {
  const value = useContext(MainWindowContext);
  if (!value) throw new Error('useMainWindow must be used within a MainWindowProvider');
  return value;
}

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
