// Market windows, bets, ladder, sport panels and charts: their contexts and
// app-wide parts.
export { MarketFunctionsProvider } from '../../market-windows/MarketFunctionsProvider';
export { MarketProvider } from '../../market-windows/MarketProvider';
export { BetStakesProvider } from '../../ladder/views/BetStakesProvider';
export { LivescoresProvider, RadarMappingsProvider } from '../../sports/livescores/views/page';
export { ChartFeeder } from '../../charts/views/ChartFeeder';
