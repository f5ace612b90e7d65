// The window's one cash-out: every caller shares its once-per-market guard.

import { createCashOut, type CashOutArgs } from './cash-out';
import { pageOrderStores } from './page-order-stores';

let cashOut: ReturnType<typeof createCashOut> | null = null;

export function pageExecuteCashOut(args: CashOutArgs): ReturnType<ReturnType<typeof createCashOut>['executeCashOut']> {
  cashOut ??= createCashOut({ closeLegs: pageOrderStores().closeLegs });
  return cashOut.executeCashOut(args);
}
