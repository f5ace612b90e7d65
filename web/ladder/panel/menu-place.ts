// Where a header menu opens: centred under its trigger, kept clear of the
// viewport's edges, flipped above the trigger when it would run off the
// bottom, and clamped inside when neither side has room.

export const MENU_EDGE_PX = 8;
export const MENU_GAP_PX = 4;
export const MENU_MAX_HEIGHT_SHARE = 0.6;

export interface TriggerBox {
  left: number;
  top: number;
  bottom: number;
  width: number;
}

export interface MenuPlace {
  left: number;
  top: number;
  width: number;
  maxHeight: number;
}

export function menuPlace({
  trigger,
  menuWidth,
  menuHeight,
  viewport,
}: {
  trigger: TriggerBox;
  menuWidth: number;
  /** The menu's drawn height (its content, up to the height limit). */
  menuHeight: number;
  viewport: { width: number; height: number };
}): MenuPlace {
  const width = Math.max(0, Math.min(menuWidth, viewport.width - 2 * MENU_EDGE_PX));
  const maxHeight = Math.floor(viewport.height * MENU_MAX_HEIGHT_SHARE);
  const height = Math.min(menuHeight, maxHeight);
  const centred = trigger.left + trigger.width / 2 - width / 2;
  const left = Math.max(MENU_EDGE_PX, Math.min(centred, viewport.width - MENU_EDGE_PX - width));
  const below = trigger.bottom + MENU_GAP_PX;
  let top = below;
  if (below + height > viewport.height - MENU_EDGE_PX) {
    const above = trigger.top - MENU_GAP_PX - height;
    top =
      above >= MENU_EDGE_PX ? above : Math.max(MENU_EDGE_PX, Math.min(below, viewport.height - MENU_EDGE_PX - height));
  }
  return { left, top, width, maxHeight };
}
