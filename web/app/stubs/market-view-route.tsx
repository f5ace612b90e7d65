// The market-view route module, preloaded by market-view windows.
export { SingleMarketView } from '../../market-windows/MarketViewRoute';
