// Labels whose slot decision is held: the page does not give their slot up
// while a window that inherits it is being opened.
const heldDecisions = new Set<string>();

/** Holds the slot decision of a label; true once held. */
export const holdSlotDecision = (label: string): Promise<boolean> => {
  heldDecisions.add(label);
  return Promise.resolve(true);
};
/** Releases a held slot decision; true when one was held. */
export const releaseSlotDecision = (label: string): Promise<boolean> => Promise.resolve(heldDecisions.delete(label));
export const slotDecisionHeld = (label: string): boolean => heldDecisions.has(label);
