import { useEffect, useMemo, useState, type ReactNode } from 'react';

import { getAppVersion } from './native';
import { isBrowserBuild, isTestBuild } from './roles';
import { requiredContext } from './required-context';

export interface AppPropertiesValue {
  currentVersion: string | null;
}

export const [AppPropertiesContext, useAppProperties] = requiredContext<AppPropertiesValue>(
  'AppPropertiesContext',
  'useAppProperties must be used within a AppPropertiesProvider',
);

const readVersion = (): Promise<string> => (isBrowserBuild || isTestBuild ? Promise.resolve('0.0.1') : getAppVersion());

export function AppPropertiesProvider({
  children,
  getVersion = readVersion,
}: {
  children?: ReactNode;
  getVersion?: () => Promise<string>;
}) {
  const [currentVersion, setCurrentVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    getVersion().then(
      (version) => {
        if (live) setCurrentVersion(version);
      },
      (err: unknown) => console.error('Failed to fetch the version:', err),
    );
    return () => {
      live = false;
    };
  }, [getVersion]);
  const value = useMemo(() => ({ currentVersion }), [currentVersion]);
  return <AppPropertiesContext.Provider value={value}>{children}</AppPropertiesContext.Provider>;
}
