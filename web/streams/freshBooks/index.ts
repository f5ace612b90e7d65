export * from './registry';
export * from './refresher';
export { onResume } from './resume';
export { correctBook, timeMs, type SeenOnSocket, type SocketPriceChange } from './correct';
