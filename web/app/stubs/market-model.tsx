// Stream intake and market model: its contexts.
import { passThrough } from './pass-through';

export { CurrentMarketProvider } from '../../streams/CurrentMarketProvider';
export const ActionsProvider = passThrough('ActionsProvider');
export const ActiveMarketsProvider = passThrough('ActiveMarketsProvider');
export const ActiveMarketIdsProvider = passThrough('ActiveMarketIdsProvider');
