// Stream intake and market model: its contexts.
import { passThrough } from './pass-through';

export const ActionsProvider = passThrough('ActionsProvider');
export const CurrentMarketProvider = passThrough('CurrentMarketProvider');
export const ActiveMarketsProvider = passThrough('ActiveMarketsProvider');
export const ActiveMarketIdsProvider = passThrough('ActiveMarketIdsProvider');
