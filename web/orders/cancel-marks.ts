// The cancel marks the order road writes, kept in the window's cancel
// latches: an order asked to cancel counts as gone for 45 s or until the
// exchange answers, one confirmed cancelled stays so, and a token with a
// recent cancel tells the balance readers their figures may lag.

import { cancelLatches, type CancelLatches } from '../session/frontdoor/cancel-latches';
import type { CancelMarks } from './sell-refusals';

export interface OwnCancelMarks extends CancelMarks {
  isOwnCancelled(orderId: string): boolean;
}

export function cancelMarksOver(latches: CancelLatches): OwnCancelMarks {
  return {
    markCancelPending: (orderId) => latches.noteCancelRequested(orderId),
    clearCancelPending: (orderId) => latches.forgetCancel(orderId),
    markCancelled: (orderId) => latches.noteCancelConfirmed(orderId),
    markTokenCancelled: (tokenId) => latches.noteMarketCancel(tokenId),
    isOwnCancelled: (orderId) => latches.isOwnCancelled(orderId),
  };
}

export const pageCancelMarks: OwnCancelMarks = cancelMarksOver(cancelLatches);
