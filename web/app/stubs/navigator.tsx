// Navigator and home board: its app-wide contexts.
import { passThrough } from './pass-through';

export const RidivedazaStatusProvider = passThrough('RidivedazaStatusProvider');
export const FavouritesProvider = passThrough('FavouritesProvider');
export const MarketEventsProvider = passThrough('MarketEventsProvider');
