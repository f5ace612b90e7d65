// What a single-ladder window shows, read from its label
// ("<market id with "__dot__">::::<selection id>").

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
