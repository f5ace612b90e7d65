// Stream intake and market model: its contexts.
export { CurrentMarketProvider } from '../../streams/CurrentMarketProvider';
export { ActionsProvider } from '../../streams/worker/ActionsProvider';
export { ActiveMarketsProvider } from '../../streams/intake/ActiveMarketsProvider';
export { ActiveMarketIdsProvider } from '../../streams/ActiveMarketIdsProvider';
export { StreamPortsProvider } from '../../streams/pagePorts';
