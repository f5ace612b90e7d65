// Where an open menu of the toolbar stands: under its control, measured, and
// moved left as far as needed to stay inside the window.

import { useLayoutEffect, type RefObject } from 'react';

export const MENU_GAP_PX = 4;
export const MENU_EDGE_PX = 8;

/** The menu's top left in the viewport, for a control at `anchor`. */
export function menuPlace(
  anchor: Pick<DOMRect, 'left' | 'bottom'>,
  menuWidth: number,
  viewportWidth: number,
): { top: number; left: number } {
  const left = Math.max(MENU_EDGE_PX, Math.min(anchor.left, viewportWidth - MENU_EDGE_PX - menuWidth));
  return { top: Math.round(anchor.bottom + MENU_GAP_PX), left: Math.round(left) };
}

/** Places the `.zv-menu` inside `root` while it is open, again on resizes and scrolls. */
export function useMenuPlacement(root: RefObject<HTMLElement | null>, open: boolean): void {
  useLayoutEffect(() => {
    if (!open) return undefined;
    const place = () => {
      const control = root.current;
      const menu = control?.querySelector<HTMLElement>(':scope > .zv-menu');
      if (!control || !menu) return;
      const at = menuPlace(control.getBoundingClientRect(), menu.offsetWidth, window.innerWidth);
      menu.style.top = `${at.top}px`;
      menu.style.left = `${at.left}px`;
      menu.style.marginTop = '0';
    };
    place();
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [root, open]);
}
