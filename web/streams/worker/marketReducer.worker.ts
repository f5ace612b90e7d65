// The main window's market reducer worker: one reply per request, in order.

import { handleRequest } from './protocol';
import { createWorkerReducer } from './workerReducer';

const { reducer, fees } = createWorkerReducer();

self.onmessage = (event: MessageEvent<unknown>) => {
  // A throw here surfaces as the worker's error event, which the page answers with a restart.
  self.postMessage(handleRequest(reducer, fees, event.data));
};
