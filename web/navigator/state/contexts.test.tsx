// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { createContext, useContext, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  GlobalSearchProvider,
  NavigationProvider,
  ProviderStack,
  useEventsNavigation,
  useGlobalSearch,
  type EventsNavigationValue,
  type GlobalSearchValue,
} from './contexts';

afterEach(cleanup);

describe('GlobalSearchProvider', () => {
  it('gives a new value only when the text changes', () => {
    const values: GlobalSearchValue[] = [];
    const Probe = () => {
      values.push(useGlobalSearch());
      return null;
    };
    render(
      <GlobalSearchProvider>
        <Probe />
      </GlobalSearchProvider>,
    );
    act(() => values[0]!.setGlobalSearch('lakers'));
    const afterChange = values.at(-1)!;
    act(() => afterChange.setGlobalSearch('lakers'));
    expect(afterChange.globalSearch).toBe('lakers');
    expect(new Set(values).size).toBe(2);
    expect(values.at(-1)).toBe(afterChange);
  });
});

describe('NavigationProvider', () => {
  it('holds frozen empty lists that stay empty', () => {
    let value: EventsNavigationValue | undefined;
    const Probe = () => {
      value = useEventsNavigation();
      return null;
    };
    render(
      <NavigationProvider>
        <Probe />
      </NavigationProvider>,
    );
    value!.updateNavigationState({ fetchedGlobalHomeNavigation: [{ id: 1 }] });
    value!.fetchEvents();
    expect(value!.fetchedGlobalHomeNavigation.find(() => true)).toBeUndefined();
    expect(Object.isFrozen(value!.fetchedGlobalHomeNavigation)).toBe(true);
    expect(() => (value!.currentInLiveEvents as unknown[]).push(1)).toThrow();
  });
});

describe('use outside the providers', () => {
  it.each([
    ['search', useGlobalSearch, 'GlobalSearchContext must be used within the GlobalSearchProvider'],
    ['navigation', useEventsNavigation, 'useEventsNavigation must be used within a NavigationProvider'],
  ])('%s refuses', (_name, hook, message) => {
    const Bare = () => {
      hook();
      return null;
    };
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Bare />)).toThrow(message);
  });
});

describe('ProviderStack', () => {
  it('nests the last listed outermost, each provider given only its children', () => {
    const Path = createContext<string[]>([]);
    const seenProps: string[][] = [];
    const recorder = (name: string) => (props: { children?: ReactNode }) => {
      seenProps.push(Object.keys(props));
      return <Path.Provider value={[...useContext(Path), name]}>{props.children}</Path.Provider>;
    };
    const Show = () => <span data-testid="path">{useContext(Path).join('>')}</span>;
    const view = render(
      <ProviderStack with={[recorder('A'), recorder('B'), recorder('C')]}>
        <Show />
      </ProviderStack>,
    );
    expect(view.getByTestId('path').textContent).toBe('C>B>A');
    expect(seenProps).toEqual([['children'], ['children'], ['children']]);
  });
});
