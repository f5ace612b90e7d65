// Market windows, bets, ladder, sport panels and charts: their contexts and
// app-wide parts.
import { passThrough } from './pass-through';

export { MarketFunctionsProvider } from '../../market-windows/MarketFunctionsProvider';
export { MarketProvider } from '../../market-windows/MarketProvider';
export { BetStakesProvider } from '../../ladder/views/BetStakesProvider';
export const LivescoresProvider = passThrough('LivescoresProvider');
export const RadarMappingsProvider = passThrough('RadarMappingsProvider');
export { ChartFeeder } from '../../charts/views/ChartFeeder';
