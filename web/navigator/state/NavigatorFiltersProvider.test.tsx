// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { MemoryRouter, useLocation, useNavigationType } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { FILTERS_KEY } from './filters';
import {
  createNavigatorFiltersProvider,
  useNavigatorFilters,
  type NavigatorFiltersValue,
} from './NavigatorFiltersProvider';
import { sharedWindows } from './test-kit';

afterEach(cleanup);

function setup(address: string, stored?: unknown) {
  const { storage, windowHook } = sharedWindows(stored === undefined ? {} : { [FILTERS_KEY]: stored });
  const announce = vi.fn();
  const Provider = createNavigatorFiltersProvider({
    useStoredState: windowHook('main'),
    now: () => 5000,
    announce,
  });
  const seen: { value?: NavigatorFiltersValue; search: string[]; actions: string[] } = { search: [], actions: [] };
  function Probe() {
    seen.value = useNavigatorFilters();
    const location = useLocation();
    const action = useNavigationType();
    seen.search.push(location.search);
    seen.actions.push(action);
    return null;
  }
  render(
    <MemoryRouter initialEntries={[address]}>
      <Provider>
        <Probe />
      </Provider>
    </MemoryRouter>,
  );
  return { seen, storage, announce };
}

describe('NavigatorFiltersProvider', () => {
  it('adopts tag and related from the address, then rewrites the address without a history entry', () => {
    const { seen, announce } = setup('/?tag=politics&related=iran', {
      todayDefaultSeeded: true,
      selectedSubcategorySlug: 'x',
    });
    expect(seen.value!.filters).toMatchObject({
      selectedTagSlug: 'politics',
      selectedRelatedTagSlug: 'iran',
      selectedSubcategorySlug: 'x',
    });
    expect(announce).toHaveBeenCalled();

    act(() => seen.value!.setTagSlug('sports'));
    expect(seen.value!.filters).toMatchObject({ selectedTagSlug: 'sports', selectedRelatedTagSlug: '' });
    expect(seen.search.at(-1)).toBe('?tag=sports');
    expect(seen.actions.at(-1)).toBe('REPLACE');
  });

  it('leaves an address without tag or related alone at start', () => {
    const { seen } = setup('/?x=1', { todayDefaultSeeded: true, selectedTagSlug: 'crypto' });
    expect(seen.value!.filters.selectedTagSlug).toBe('crypto');
    expect(seen.search.at(-1)).toBe('?x=1');
    expect(seen.actions.at(-1)).toBe('POP');
  });

  it('writes each change over the stored record with the time, and announces it', () => {
    const { seen, storage, announce } = setup('/', 'not a record');
    act(() => seen.value!.addExcludedTag(42));
    act(() => seen.value!.toggleShowLiveOnly());
    expect(storage.read(FILTERS_KEY)).toMatchObject({
      excludedTagIds: ['42'],
      showLiveOnly: true,
      updatedAt: 5000,
      todayDefaultSeeded: true,
    });
    expect(announce).toHaveBeenCalledTimes(2);
  });

  it('refuses use outside the provider', () => {
    function Bare() {
      useNavigatorFilters();
      return null;
    }
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Bare />)).toThrow('useNavigatorFilters must be used within NavigatorFiltersProvider');
  });
});
