export * from './store';
export * from './pageSocket';
