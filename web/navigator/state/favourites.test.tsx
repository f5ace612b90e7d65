// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  createFavouritesProvider,
  FAVOURITE_MARKET_TYPES_KEY,
  FAVOURITE_SPORTS_KEY,
  resolveFavouriteSports,
  useFavouriteCompetitions,
  useFavouriteMarketTypes,
  useFavouriteSports,
  type FavouriteCompetitionsValue,
  type FavouriteMarketTypesValue,
  type FavouriteSportsValue,
} from './favourites';
import { sharedWindows } from './test-kit';

afterEach(cleanup);

function openWindows(initial: Record<string, unknown> = {}) {
  const shared = sharedWindows(initial);
  type Seen = {
    sports: FavouriteSportsValue;
    competitions: FavouriteCompetitionsValue;
    types: FavouriteMarketTypesValue;
  };
  const seen: Record<string, Seen> = {};
  for (const label of ['main', 'market']) {
    const Provider = createFavouritesProvider(shared.windowHook(label));
    const Probe = () => {
      seen[label] = {
        sports: useFavouriteSports(),
        competitions: useFavouriteCompetitions(),
        types: useFavouriteMarketTypes(),
      };
      return null;
    };
    render(
      <Provider>
        <Probe />
      </Provider>,
    );
  }
  return { ...shared, seen };
}

const ids = (list: readonly { id: string }[]) => list.map((s) => s.id);

describe('resolveFavouriteSports', () => {
  it.each([
    ['nothing stored', undefined, ['football', 'basketball', 'tennis']],
    ['ids only', ['tennis', 'golf'], ['tennis', 'golf']],
    [
      'objects by id, else slug, without repeats',
      [{ id: 'golf' }, { slug: 'golf' }, { slug: 'cricket' }],
      ['golf', 'cricket'],
    ],
    ['unknown entries only', ['curling', {}, null], ['football', 'basketball', 'tennis']],
  ])('%s', (_name, stored, expected) => {
    expect(ids(resolveFavouriteSports(stored))).toEqual(expected);
  });
});

describe('FavouritesProvider', () => {
  it('a fresh profile stores the three default groups; ids only are rewritten as groups', () => {
    const fresh = openWindows();
    expect(fresh.storage.read(FAVOURITE_SPORTS_KEY)).toMatchObject([
      { id: 'football', slug: 'football', name: 'Football' },
      { id: 'basketball' },
      { id: 'tennis' },
    ]);
    cleanup();
    const old = openWindows({ [FAVOURITE_SPORTS_KEY]: ['golf', 'rugby'] });
    expect(old.storage.read(FAVOURITE_SPORTS_KEY)).toMatchObject([
      { id: 'golf', slug: 'golf', name: 'Golf' },
      { id: 'rugby', slug: 'rugby' },
    ]);
  });

  it('toggling off the only favourite restores the defaults and selects football, in every window', () => {
    const { seen } = openWindows({ [FAVOURITE_SPORTS_KEY]: [{ id: 'golf', slug: 'golf' }] });
    expect(seen.main!.sports.selectedSport.id).toBe('golf');
    act(() => seen.main!.sports.toggleFavouriteSport('golf'));
    expect(seen.main!.sports.favouriteSportIds).toEqual(['football', 'basketball', 'tennis']);
    expect(seen.main!.sports.selectedSport.id).toBe('football');
    expect(seen.market!.sports.favouriteSportIds).toEqual(['football', 'basketball', 'tennis']);
    expect(seen.market!.sports.selectedSport.id).toBe('football');
  });

  it('toggling an unknown sport changes nothing; a known one is appended', () => {
    const { seen, storage } = openWindows();
    const before = storage.read(FAVOURITE_SPORTS_KEY);
    act(() => seen.main!.sports.toggleFavouriteSport('curling'));
    expect(storage.read(FAVOURITE_SPORTS_KEY)).toEqual(before);
    act(() => seen.main!.sports.toggleFavouriteSport('golf'));
    expect(seen.market!.sports.favouriteSportIds).toEqual(['football', 'basketball', 'tennis', 'golf']);
  });

  it('a market type stored as a number is removed by its text', () => {
    const { seen, storage } = openWindows({ [FAVOURITE_MARKET_TYPES_KEY]: [5, 7] });
    act(() => seen.market!.types.toggleFavouriteMarketType('5'));
    expect(storage.read(FAVOURITE_MARKET_TYPES_KEY)).toEqual([7]);
    act(() => seen.main!.types.toggleFavouriteMarketType('3'));
    expect(seen.market!.types.favouriteMarketTypes).toEqual([7, '3']);
  });

  it('competitions toggle by id as text', () => {
    const { seen } = openWindows();
    act(() => seen.main!.competitions.toggleFavouriteCompetition({ id: 12, name: 'Liga' }));
    expect(seen.market!.competitions.favouriteCompetitionIds).toEqual(['12']);
    act(() => seen.market!.competitions.toggleFavouriteCompetition({ id: '12' }));
    expect(seen.main!.competitions.favouriteCompetitions).toEqual([]);
  });

  it('the market types refuse use outside their provider', () => {
    const Bare = () => {
      useFavouriteMarketTypes();
      return null;
    };
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Bare />)).toThrow(
      'FavouriteMarketTypesContext must be used within the FavouriteMarketTypesProvider',
    );
  });
});
