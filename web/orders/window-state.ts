// Guards of the order road that must outlive a rebuilt request layer: a new
// layer is built whenever a setting or the identity changes, and none of
// these may be forgotten then. One state per window, shared by every layer
// built in it.

/** Shares that changed hands at once on a placement, not yet booked by the exchange. */
export interface InstantFill {
  netDelta: number;
  ts: number;
}

export interface OrderWindowState {
  /** Dedupe key → when a placement with that key ended with a possibly lost answer. */
  readonly ambiguousPlacements: Map<string, number>;
  /** Token → the net shares of its recent instant fills. */
  readonly instantFills: Map<string, InstantFill>;
  /** Allowance cool-down key → the time until which no refresh is tried. */
  readonly allowanceCooldowns: Map<string, number>;
}

export function createOrderWindowState(): OrderWindowState {
  return { ambiguousPlacements: new Map(), instantFills: new Map(), allowanceCooldowns: new Map() };
}

/** The state of this window. */
export const orderWindowState: OrderWindowState = createOrderWindowState();
