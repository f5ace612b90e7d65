// Team badges come from the auxiliary host's badge proxy, which answers only
// requests carrying the app's header: the back end fetches them and the page
// draws the bytes from a data address. One read per badge address and page,
// shared by every crest and ladder header that shows it.

import { useEffect, useState } from 'react';

import { pageAuxHost } from './score-pollers';

export type LoadBadge = (address: string) => Promise<string | null>;

/** A loader that keeps the newest `limit` answers (failures too, so a broken badge is not asked again). */
export function createBadgeLoader(fetchBadge: LoadBadge, limit = 64): LoadBadge {
  const answers = new Map<string, Promise<string | null>>();
  return (address) => {
    const held = answers.get(address);
    if (held) {
      answers.delete(address);
      answers.set(address, held);
      return held;
    }
    const read = Promise.resolve()
      .then(() => fetchBadge(address))
      .catch(() => null);
    answers.set(address, read);
    while (answers.size > limit) answers.delete(answers.keys().next().value!);
    return read;
  };
}

const pageBadges = createBadgeLoader((address) => pageAuxHost.fetchBadge(address));

/** The drawable badge for an address: none while it loads, when it failed, or without an address. */
export function useBadgeImage(address: string | null | undefined, load: LoadBadge = pageBadges): string | null {
  const [held, setHeld] = useState<{ address: string; src: string | null } | null>(null);
  useEffect(() => {
    if (!address) return undefined;
    let current = true;
    void load(address).then((src) => {
      if (current) setHeld({ address, src });
    });
    return () => {
      current = false;
    };
  }, [address, load]);
  return address && held?.address === address ? held.src : null;
}
