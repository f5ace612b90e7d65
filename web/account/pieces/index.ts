// The shared formats, classifiers and row pieces of the account pages.
export * from './formats';
export * from './activity';
export * from './chips';
export * from './layout';
export { ActivityCard } from './ActivityCard';
