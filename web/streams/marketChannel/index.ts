// Market-channel messages to per-market change messages and runner changes.
export { parseStreamEvents, isUserChannel } from './parse';
export { mapStreamEvent, registerEventBranch, type EventBranch, type MapEventInput } from './mapEvent';
export { groupStreamChanges, booksToChanges, mergeTokenUpdates } from './group';
export { routeRunnerChanges } from './route';
export * from './types';
