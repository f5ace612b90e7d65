// What a single-ladder window shows, read from its label
// ("<market id with "__dot__">::::<selection id>").

import { isCustomStake, type BetStakeValue, type SelectedStake } from '../ladder/stakes';
import { decodeLabelDots, windowRoles } from '../shell/roles';

export interface SingleLadderTarget {
  marketId: string;
  selectionId: string;
}

/** The market and runner of a single-ladder label; null for any other label or a part missing. */
export function parseSingleLadderLabel(label: unknown): SingleLadderTarget | null {
  if (typeof label !== 'string' || !windowRoles(label).isSingleLadderWindow) return null;
  const parts = label.split('::::');
  if (parts.length !== 2) return null;
  const marketId = decodeLabelDots(parts[0]!.trim());
  const selectionId = parts[1]!.trim();
  return marketId !== '' && selectionId !== '' ? { marketId, selectionId } : null;
}

/**
 * The window's stake selection after the shared rail changed: a typed amount
 * stays; a rail entry follows its new value; a selection the rail no longer
 * holds (or none) becomes the rail's first entry.
 */
export function followRail(
  selection: SelectedStake | null | undefined,
  rail: readonly BetStakeValue[],
): SelectedStake | undefined {
  if (selection && isCustomStake(selection)) return selection;
  const entry = selection ? rail.find((e) => e.id === selection.id) : undefined;
  if (!entry) return rail[0];
  return selection && selection.value === entry.value ? selection : entry;
}
