// The window's search text, the fixed events-navigation value, and the
// composer that nests a list of providers.
import { useMemo, useState, type ComponentType, type ReactNode } from 'react';

import { requiredContext } from '../../shell/required-context';

export interface GlobalSearchValue {
  globalSearch: string;
  setGlobalSearch: (text: string) => void;
}

const [GlobalSearchContext, useGlobalSearch] = requiredContext<GlobalSearchValue>(
  'GlobalSearchContext',
  'GlobalSearchContext must be used within the GlobalSearchProvider',
);
export { GlobalSearchContext, useGlobalSearch };

export function GlobalSearchProvider({ children }: { children?: ReactNode }) {
  const [globalSearch, setGlobalSearch] = useState('');
  // Rebuilt only with the text: setting the same text wakes no reader.
  const value = useMemo(() => ({ globalSearch, setGlobalSearch }), [globalSearch]);
  return <GlobalSearchContext.Provider value={value}>{children}</GlobalSearchContext.Provider>;
}

export interface EventsNavigationValue {
  fetchedGlobalHomeNavigation: readonly unknown[];
  currentInLiveEvents: readonly unknown[];
  currentInPlayEnabledEvents: readonly unknown[];
  updatedNavigationData: readonly unknown[];
  updateNavigationState: (...args: unknown[]) => void;
  fetchEvents: (...args: unknown[]) => void;
}

const nothing = () => {};

// In this build the events navigation holds nothing and never changes.
export const EMPTY_NAVIGATION: EventsNavigationValue = Object.freeze({
  fetchedGlobalHomeNavigation: Object.freeze([]),
  currentInLiveEvents: Object.freeze([]),
  currentInPlayEnabledEvents: Object.freeze([]),
  updatedNavigationData: Object.freeze([]),
  updateNavigationState: nothing,
  fetchEvents: nothing,
});

const [NavigationContext, useEventsNavigation] = requiredContext<EventsNavigationValue>(
  'NavigationContext',
  'useEventsNavigation must be used within a NavigationProvider',
);
export { NavigationContext, useEventsNavigation };

export function NavigationProvider({ children }: { children?: ReactNode }) {
  return <NavigationContext.Provider value={EMPTY_NAVIGATION}>{children}</NavigationContext.Provider>;
}

export type ChildrenProvider = ComponentType<{ children?: ReactNode }>;

/** Wraps the children in the first provider, that in the second, and so on: the last listed is outermost. */
export function ProviderStack({
  with: providers,
  children,
}: {
  with: readonly ChildrenProvider[];
  children?: ReactNode;
}) {
  return providers.reduce<ReactNode>((inner, Provider) => <Provider>{inner}</Provider>, children);
}
