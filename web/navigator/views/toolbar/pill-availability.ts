// Which competition pills a list can lead to, held steady while a list is
// still arriving so pills do not flicker in and out.

import { useMemo, useRef } from 'react';

import { hasTag, type Pill } from '../../vocabulary/sports';

/** The pills that some event of the list carries. */
export function competitionsIn(events: readonly unknown[], pills: readonly Pill[]): Set<string> {
  const found = new Set<string>();
  for (const pill of pills) if (events.some((event) => hasTag(event, pill.slug))) found.add(pill.slug);
  return found;
}

/**
 * The competitions found in a tree list: within one pass (same sport, type,
 * day, live, favourites and exclusions) what was found stays while the list
 * is incomplete; a complete list gives the exact set.
 */
export function createCompetitionMemory() {
  let pass = '';
  let kept = new Set<string>();
  return (events: readonly unknown[], complete: boolean, passKey: string, pills: readonly Pill[]): Set<string> => {
    const now = competitionsIn(events, pills);
    if (complete || passKey !== pass) kept = now;
    else for (const slug of now) kept.add(slug);
    pass = passKey;
    return new Set(kept);
  };
}

export function useTreeCompetitions(
  list: { events: readonly unknown[]; complete: boolean } | undefined,
  passKey: string,
  pills: readonly Pill[],
): Set<string> | null {
  const memory = useRef(createCompetitionMemory());
  return useMemo(
    () => (list ? memory.current(list.events, list.complete, passKey, pills) : null),
    [list, passKey, pills],
  );
}

export interface ClearInput {
  selected: string;
  sportPills: readonly Pill[];
  /** The tree list's competitions and whether that list is complete. */
  tree: { found: ReadonlySet<string>; complete: boolean } | null;
  /** Grid view: the loaders' readiness and each competition's node state. */
  loaders: { ready: boolean; failedOrEmpty: (slug: string) => boolean } | null;
}

/** Whether a selected competition has become unavailable and is to be cleared. */
export function shouldClearCompetition({ selected, sportPills, tree, loaders }: ClearInput): boolean {
  if (selected === '') return false;
  const ofSport = sportPills.some((pill) => pill.slug === selected);
  if (tree) return tree.complete && !(ofSport && tree.found.has(selected));
  if (!loaders) return false;
  if (ofSport) return loaders.ready && loaders.failedOrEmpty(selected);
  return sportPills.length === 0 || loaders.ready;
}
