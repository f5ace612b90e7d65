// The pinned market-type groups, kept for every window in web storage, and
// the rules of the dialog's lists: group order, row labels, category and money.

import { useEffect } from 'react';

import { MONEYLINE, TO_ADVANCE, type MarketGroup } from '../../lists/market-groups';
import { fieldsOf } from '../../vocabulary/records';
import { useStoredState as pageStoredState } from '../../../shell/useStoredState';
import { formatVolume, HOT_VOLUME, WARM_VOLUME } from '../formats';

export const PINS_KEY = 'pm_fav_market_groups';
export const PINS_MIGRATED_KEY = 'pm_fav_market_groups_advance_migrated';
export const DEFAULT_PINS: readonly string[] = Object.freeze([MONEYLINE, TO_ADVANCE]);

const namesOf = (value: unknown): string[] | null =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : null;

export interface MarketGroupPins {
  pins: string[];
  isPinned: (group: string) => boolean;
  togglePin: (group: string) => void;
}

/** The pin list with its one-time migration (appends "To Advance" once per profile). */
export function createMarketGroupPins(useStoredState: typeof pageStoredState) {
  return function useMarketGroupPins(): MarketGroupPins {
    const [stored, setStored] = useStoredState<unknown>(PINS_KEY, () => [...DEFAULT_PINS]);
    const [migrated, setMigrated] = useStoredState<unknown>(PINS_MIGRATED_KEY, false);
    const pins = namesOf(stored) ?? [...DEFAULT_PINS];
    useEffect(() => {
      if (migrated === true) return;
      setMigrated(true);
      setStored((previous: unknown) => {
        const list = namesOf(previous) ?? [...DEFAULT_PINS];
        return list.includes(TO_ADVANCE) ? list : [...list, TO_ADVANCE];
      });
    }, [migrated]);
    return {
      pins,
      isPinned: (group) => pins.includes(group),
      togglePin: (group) =>
        setStored((previous: unknown) => {
          const list = namesOf(previous) ?? [...DEFAULT_PINS];
          return list.includes(group) ? list.filter((g) => g !== group) : [...list, group];
        }),
    };
  };
}

export const useMarketGroupPins = createMarketGroupPins(pageStoredState);

/** "Moneyline / Match Odds" first, then the pinned groups in pin order, then the rest by name. */
export function orderGroups(groups: readonly MarketGroup[], pins: readonly string[]): MarketGroup[] {
  const rank = (group: string): number => {
    if (group === MONEYLINE) return -1;
    const at = pins.indexOf(group);
    return at < 0 ? pins.length : at;
  };
  return [...groups].sort(
    (a, b) =>
      rank(a.group) - rank(b.group) || (rank(a.group) === pins.length ? a.group.localeCompare(b.group, 'en') : 0),
  );
}

const LEAD = /^[\s:\-–]+/;

/** The label without a leading event title (or the title's part after its first ": "). */
export function trimLabel(label: string, title: string): string {
  const lower = label.toLowerCase();
  const colon = title.indexOf(': ');
  const prefixes = [title, colon < 0 ? '' : title.slice(colon + 2)].filter((p) => p.trim() !== '');
  for (const prefix of prefixes) {
    if (!lower.startsWith(prefix.toLowerCase())) continue;
    const rest = label.slice(prefix.length).replace(LEAD, '');
    return rest !== '' ? rest : label;
  }
  return label;
}

const GENERIC = new Set(['sports', 'games', 'sport', 'all']);

export function categoryLabel(event: unknown): string {
  const fields = fieldsOf(event) ?? {};
  for (const raw of Array.isArray(fields.tags) ? fields.tags : []) {
    const tag = fieldsOf(raw);
    const label = typeof tag?.label === 'string' ? tag.label : '';
    const slug = typeof tag?.slug === 'string' ? tag.slug : '';
    if (label !== '' && slug !== '' && !GENERIC.has(slug.toLowerCase())) return label;
  }
  const series = Array.isArray(fields.series) ? fieldsOf(fields.series[0]) : null;
  if (typeof series?.title === 'string' && series.title !== '') return series.title;
  if (typeof fields.category === 'string' && fields.category !== '') return fields.category;
  return 'Ridivedaza';
}

/** Empty for nothing; else the compact money amount. */
export function moneyForm(amount: unknown): string {
  return typeof amount === 'number' && Number.isFinite(amount) && amount > 0 ? formatVolume(amount) : '';
}

/** A market row's volume in money form, emphasised from $500,000 and hot from $1,000,000. */
export function RowVolume({ volume }: { volume: number }) {
  const tone = volume >= HOT_VOLUME ? 'zv-volume-hot' : volume >= WARM_VOLUME ? 'zv-volume-warm' : 'zv-volume';
  return <span className={tone}>{moneyForm(volume)}</span>;
}

/** The set of groups whose default open state the user flipped, with one more flip of `group`. */
export function flipGroup(previous: ReadonlySet<string>, group: string): ReadonlySet<string> {
  const next = new Set(previous);
  if (!next.delete(group)) next.add(group);
  return next;
}
