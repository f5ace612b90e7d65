// The market reducer and its parts.
export { makeMarketReducer } from './marketReducer';
export type { MarketAction, MarketRecord, MarketReducer, MarketReducerDeps, MarketSettings } from './marketReducer';
export { normaliseMarketData } from './normalise';
export { createFeeRateCache, FEE_RATE_CACHE_LIMIT } from './feeRateCache';
export type { FeeRateCache } from './feeRateCache';
export { createMarketBalance, MIN_CLOSE_SHARES } from './marketBalance';
