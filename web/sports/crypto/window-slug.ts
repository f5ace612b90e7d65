// Which crypto up/down window an event's slug names: the coin, the window and
// its bounds, read back from the three forms the boards write. A slug is
// taken only when writing the window it names gives the same slug again, so
// a day that does not exist, an hour outside 1..12 or a window the coin does
// not offer names nothing; an epoch start must lie on the window's grid.

import {
  coinById,
  cryptoCoins,
  cryptoWindow,
  nyInstant,
  upDownSlug,
  windowBounds,
  type Bounds,
  type CryptoCoin,
  type WindowId,
} from '../../navigator/crypto/catalogue';

export interface CryptoWindowSlug {
  slug: string;
  coin: CryptoCoin;
  windowId: WindowId;
  bounds: Bounds;
}

const MONTHS = [
  'january',
  'february',
  'march',
  'april',
  'may',
  'june',
  'july',
  'august',
  'september',
  'october',
  'november',
  'december',
];

const EPOCH = /^([a-z]+)-updown-(\d+[mhd])-(\d+)$/;
const DAILY = /^([a-z]+)-up-or-down-on-([a-z]+)-(\d{1,2})-(\d{4})$/;
const HOURLY = /^([a-z]+)-up-or-down-([a-z]+)-(\d{1,2})-(\d{4})-(\d{1,2})(am|pm)-et$/;

const bySlugName = (name: string): CryptoCoin | undefined => cryptoCoins.find((c) => c.slugName === name);

function candidate(slug: string): { coin: CryptoCoin; windowId: WindowId; bounds: Bounds } | null {
  const epoch = EPOCH.exec(slug);
  if (epoch) {
    const [, coinId = '', windowId = '', seconds = ''] = epoch;
    const coin = coinById(coinId);
    const window = cryptoWindow(windowId);
    if (!coin || window.id !== windowId || window.kind !== 'epoch') return null;
    const start = Number(seconds) * 1000;
    if (start % (window.seconds * 1000) !== 0) return null;
    return { coin, windowId: window.id, bounds: { start, end: start + window.seconds * 1000 } };
  }
  const daily = DAILY.exec(slug);
  if (daily) {
    const [, name = '', month = '', day = '', year = ''] = daily;
    const coin = bySlugName(name);
    const m = MONTHS.indexOf(month) + 1;
    if (!coin || m === 0) return null;
    const end = nyInstant(Number(year), m, Number(day), 12);
    return { coin, windowId: '1d', bounds: windowBounds('1d', end - 1) };
  }
  const hourly = HOURLY.exec(slug);
  if (hourly) {
    const [, name = '', month = '', day = '', year = '', hourText = '', half = ''] = hourly;
    const coin = bySlugName(name);
    const m = MONTHS.indexOf(month) + 1;
    const hour = Number(hourText);
    if (!coin || m === 0 || hour < 1 || hour > 12) return null;
    const start = nyInstant(Number(year), m, Number(day), (hour % 12) + (half === 'pm' ? 12 : 0));
    return { coin, windowId: '1h', bounds: { start, end: start + 3_600_000 } };
  }
  return null;
}

/** The window a slug names (trimmed, any case), or null when it names none the catalogue lists. */
export function parseCryptoWindowSlug(value: unknown): CryptoWindowSlug | null {
  if (typeof value !== 'string') return null;
  const slug = value.trim().toLowerCase();
  const found = candidate(slug);
  if (!found || !Number.isFinite(found.bounds.start)) return null;
  // Writing the window back must give the same slug: that checks the coin's windows, the grid and the calendar.
  if (upDownSlug(found.coin, found.windowId, found.bounds) !== slug) return null;
  return { slug, ...found };
}
