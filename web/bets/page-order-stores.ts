// The window's order registry and display-intent store, made at first use so
// a page that never trades never reads their stored copies.

import { createDisplayIntentStore, type DisplayIntentStore } from './display-intents';
import { createOrderRegistry, type OrderRegistry } from './order-registry';

export interface PageOrderStores {
  orderRegistry: OrderRegistry;
  displayIntents: DisplayIntentStore;
}

let stores: PageOrderStores | null = null;

export function pageOrderStores(): PageOrderStores {
  if (!stores) {
    const orderRegistry = createOrderRegistry();
    stores = { orderRegistry, displayIntents: createDisplayIntentStore({ registry: orderRegistry }) };
  }
  return stores;
}
