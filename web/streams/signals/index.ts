export * from './staleness';
export * from './venue';
export { usePageVisibility, type PageVisibility, type PageVisibilityOptions } from './usePageVisibility';
