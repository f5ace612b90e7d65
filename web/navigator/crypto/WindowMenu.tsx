// The menu of windows and periods shared by the toolbar picker and the
// banner: a listbox of two headed groups, driven by the keyboard, placed
// before paint inside whatever scrolls or clips its anchor.

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';

import { windowLabelKey, type CryptoWindowFilter } from './catalogue';

export const MENU_GAP = 4;
export const MENU_MIN_WIDTH = 180;

export const WINDOW_GROUPS: readonly {
  id: 'updown' | 'targets';
  headKey: string;
  ids: readonly CryptoWindowFilter[];
}[] = [
  { id: 'updown', headKey: 'crypto.window.groupUpDown', ids: ['5m', '15m', '1h', '4h', '1d'] },
  { id: 'targets', headKey: 'crypto.window.groupTargets', ids: ['1w', '1mo', '1y'] },
];
const ALL_IDS: readonly CryptoWindowFilter[] = WINDOW_GROUPS.flatMap((g) => g.ids);

export interface Rect {
  top: number;
  left: number;
  right: number;
  bottom: number;
}

const CLIPPING = new Set(['auto', 'scroll', 'hidden', 'clip']);

/** The viewport cut down by every ancestor of `anchor` (up to the body) that scrolls or clips. */
export function clipRectOf(anchor: Element): Rect {
  const view = anchor.ownerDocument.defaultView;
  let clip: Rect = { top: 0, left: 0, right: view?.innerWidth ?? 0, bottom: view?.innerHeight ?? 0 };
  for (let node = anchor.parentElement; node && node !== anchor.ownerDocument.body; node = node.parentElement) {
    const style = view?.getComputedStyle(node);
    if (!style || !(CLIPPING.has(style.overflowX) || CLIPPING.has(style.overflowY))) continue;
    const r = node.getBoundingClientRect();
    clip = {
      top: Math.max(clip.top, r.top),
      left: Math.max(clip.left, r.left),
      right: Math.min(clip.right, r.right),
      bottom: Math.min(clip.bottom, r.bottom),
    };
  }
  return clip;
}

export interface MenuPlacement {
  side: 'below' | 'above';
  align: 'start' | 'end';
  top: number;
  left: number;
  width: number | null;
}

/** Where a menu of `size` goes for `anchor` inside `clip`. */
export function placeMenu(
  anchor: Rect,
  size: { width: number; height: number },
  clip: Rect,
  stretch = false,
): MenuPlacement {
  const below = clip.bottom - anchor.bottom - MENU_GAP;
  const above = anchor.top - clip.top - MENU_GAP;
  const side = size.height <= below || below >= above ? 'below' : 'above';
  const width = stretch ? Math.max(size.width, anchor.right - anchor.left) : size.width;
  const align = anchor.left + width <= clip.right || anchor.right - width < clip.left ? 'start' : 'end';
  return {
    side,
    align,
    top: side === 'below' ? anchor.bottom + MENU_GAP : anchor.top - MENU_GAP - size.height,
    left: align === 'start' ? anchor.left : anchor.right - width,
    width: stretch ? width : null,
  };
}

export interface WindowMenuProps {
  value: CryptoWindowFilter;
  anchor: RefObject<HTMLElement | null>;
  onPick: (id: CryptoWindowFilter) => void;
  /** Closes the menu; `restoreFocus` when focus goes back to the opening button. */
  onClose: (restoreFocus: boolean) => void;
  stretch?: boolean;
}

export function WindowMenu({ value, anchor, onPick, onClose, stretch = false }: WindowMenuProps) {
  const { t } = useTranslation();
  const list = useRef<HTMLDivElement | null>(null);
  const [focused, setFocused] = useState<number>(() => ALL_IDS.indexOf(value));

  useLayoutEffect(() => {
    const menu = list.current;
    const at = anchor.current;
    if (!menu || !at) return;
    const r = at.getBoundingClientRect();
    const place = placeMenu(
      r,
      { width: Math.max(MENU_MIN_WIDTH, menu.offsetWidth), height: menu.offsetHeight },
      clipRectOf(at),
      stretch,
    );
    menu.style.top = `${Math.round(place.top)}px`;
    menu.style.left = `${Math.round(place.left)}px`;
    if (place.width !== null) menu.style.width = `${Math.round(place.width)}px`;
    menu.dataset.side = place.side;
    menu.dataset.align = place.align;
  }, [anchor, stretch]);

  useEffect(() => {
    if (focused < 0) return;
    list.current?.querySelector<HTMLElement>(`[data-index="${focused}"]`)?.focus();
  }, [focused]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const last = ALL_IDS.length - 1;
    const moveTo = (index: number) => {
      event.preventDefault();
      setFocused(index);
    };
    switch (event.key) {
      case 'ArrowDown':
        return moveTo(focused < 0 || focused >= last ? 0 : focused + 1);
      case 'ArrowUp':
        return moveTo(focused <= 0 ? last : focused - 1);
      case 'Home':
        return moveTo(0);
      case 'End':
        return moveTo(last);
      case 'Enter': {
        const id = ALL_IDS[focused];
        if (id === undefined) return;
        event.preventDefault();
        onPick(id);
        return;
      }
      case 'Escape':
        event.preventDefault();
        onClose(true);
        return;
      case 'Tab':
        onClose(false);
        return;
      default:
    }
  };

  return (
    <div
      ref={list}
      className="zv-crypto-menu"
      role="listbox"
      aria-label={t('crypto.window.label')}
      style={{ minWidth: MENU_MIN_WIDTH }}
      onKeyDown={onKeyDown}
      data-testid="crypto-window-menu"
    >
      {WINDOW_GROUPS.map((group) => (
        <div key={group.id} role="group" aria-labelledby={`zv-crypto-menu-${group.id}`}>
          <div id={`zv-crypto-menu-${group.id}`} className="zv-crypto-menu-head" role="presentation">
            {t(group.headKey)}
          </div>
          {group.ids.map((id) => {
            const index = ALL_IDS.indexOf(id);
            const selected = id === value;
            return (
              <div
                key={id}
                role="option"
                aria-selected={selected}
                aria-checked={selected}
                tabIndex={selected ? 0 : -1}
                data-index={index}
                data-value={id}
                className={`zv-menu-item${index === focused ? ' zv-menu-current' : ''}`}
                onFocus={() => setFocused(index)}
                onClick={() => onPick(id)}
              >
                <span className="zv-menu-check" aria-hidden="true">
                  {selected ? '✓' : ''}
                </span>
                {t(windowLabelKey(id))}
              </div>
            );
          })}
        </div>
      ))}
    </div>
  );
}

/** The open state of a menu owner: a click outside `container` closes it; closing may return focus. */
export function useWindowMenuOpen(container: RefObject<HTMLElement | null>, button: RefObject<HTMLElement | null>) {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (!open) return undefined;
    const onDown = (event: MouseEvent) => {
      if (container.current && event.target instanceof Node && container.current.contains(event.target)) return;
      setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open, container]);
  const close = (restoreFocus: boolean) => {
    setOpen(false);
    if (restoreFocus) button.current?.focus();
  };
  return { open, toggle: () => setOpen((was) => !was), close };
}
