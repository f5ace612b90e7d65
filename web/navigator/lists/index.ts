// The page's own cached market reads, over its gamma reads.

import { readEventsBySlug } from '../gamma';
import { createMarketReads } from './market-groups';

export const { readEventMarkets, readSubEventMarkets, subEventIds } = createMarketReads({
  readEventsBySlug,
  now: Date.now,
});
