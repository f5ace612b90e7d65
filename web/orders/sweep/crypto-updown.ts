// Whether a market is one of the short crypto "up or down" markets, told
// from its slugs or its names. Their books move fast, so the sweep watch
// uses a shorter window on them.

const COIN_CODES = '(?:btc|eth|sol|xrp|hype|bnb|doge|zec)';
const COIN_NAMES = '(?:bitcoin|ethereum|solana|xrp|hype|bnb|dogecoin)';
const CODE_SLUG = new RegExp(`^${COIN_CODES}-updown-\\d+[mhd]-\\d+$`);
const NAME_SLUG = new RegExp(`^${COIN_NAMES}-up-or-down-[a-z0-9-]+$`);
const TITLE = /^(?:Bitcoin|Ethereum|Solana|XRP|Hyperliquid|BNB|Dogecoin|Zcash) up or down\b/i;

type Bag = Record<string, unknown>;
const bagOf = (v: unknown): Bag | undefined => (typeof v === 'object' && v !== null ? (v as Bag) : undefined);
const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

export function isCryptoUpDownMarket(market: unknown): boolean {
  const bag = bagOf(market);
  if (!bag) return false;
  const event = bagOf(bag.event);
  const firstEvent = Array.isArray(bag.events) ? bagOf(bag.events[0]) : undefined;
  const slugs = [event?.slug, bag.slug, firstEvent?.slug].map((s) => text(s).toLowerCase());
  if (slugs.some((slug) => CODE_SLUG.test(slug) || NAME_SLUG.test(slug))) return true;
  const names = [bag.marketName, bag.name, bag.question, event?.name, event?.title].map(text);
  return names.some((name) => TITLE.test(name));
}
