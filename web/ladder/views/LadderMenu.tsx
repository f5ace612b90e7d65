// The small dropdown of a runner header. Headers are narrow and sit in
// scrolling strips, so the menu is drawn at the page level, placed against its
// trigger, and follows it on resize and scroll.

import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';

import { menuPlace, type MenuPlace } from '../panel/menu-place';

const CloseMenuContext = createContext<() => void>(() => undefined);

export interface LadderMenuProps {
  trigger: ReactNode;
  children: ReactNode | ((close: () => void) => ReactNode);
  menuWidth?: number;
  menuClassName?: string;
  contentClassName?: string;
  testId?: string;
  menuTestId?: string;
  triggerClassName?: string;
  triggerStyle?: CSSProperties;
  triggerTitle?: string;
  isOpenControlled?: boolean;
  onOpenChange?: (open: boolean) => void;
}

export function LadderMenu({
  trigger,
  children,
  menuWidth = 220,
  menuClassName,
  contentClassName,
  testId,
  menuTestId,
  triggerClassName,
  triggerStyle,
  triggerTitle,
  isOpenControlled,
  onOpenChange,
}: LadderMenuProps) {
  const [ownOpen, setOwnOpen] = useState(false);
  const open = isOpenControlled ?? ownOpen;
  const setOpen = useCallback(
    (next: boolean) => {
      if (isOpenControlled === undefined) setOwnOpen(next);
      onOpenChange?.(next);
    },
    [isOpenControlled, onOpenChange],
  );
  const close = useCallback(() => setOpen(false), [setOpen]);
  const triggerRef = useRef<HTMLSpanElement | null>(null);
  const menuRef = useRef<HTMLDivElement | null>(null);
  const [place, setPlace] = useState<MenuPlace | null>(null);

  const measure = useCallback(() => {
    const button = triggerRef.current;
    const menu = menuRef.current;
    if (!button || !menu) return;
    const box = button.getBoundingClientRect();
    const next = menuPlace({
      trigger: box,
      menuWidth,
      menuHeight: menu.scrollHeight,
      viewport: { width: window.innerWidth, height: window.innerHeight },
    });
    setPlace((kept) =>
      kept &&
      kept.left === next.left &&
      kept.top === next.top &&
      kept.width === next.width &&
      kept.maxHeight === next.maxHeight
        ? kept
        : next,
    );
  }, [menuWidth]);

  useLayoutEffect(() => {
    if (!open) {
      setPlace(null);
      return undefined;
    }
    measure();
    // The content may only have its size once it has been laid out.
    const frame = requestAnimationFrame(measure);
    window.addEventListener('resize', measure);
    window.addEventListener('scroll', measure, true);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('resize', measure);
      window.removeEventListener('scroll', measure, true);
    };
  }, [open, measure]);

  useEffect(() => {
    if (!open) return undefined;
    let lastPressWasTouch = false;
    const inside = (target: EventTarget | null) =>
      target instanceof Node && (triggerRef.current?.contains(target) || menuRef.current?.contains(target));
    const onPointerDown = (event: PointerEvent) => {
      lastPressWasTouch = event.pointerType === 'touch';
      if (!lastPressWasTouch && !inside(event.target)) close();
    };
    const onMouseDown = (event: MouseEvent) => {
      // A touch press also sends a mouse press after it; neither closes the menu.
      if (lastPressWasTouch) return;
      if (!inside(event.target)) close();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    document.addEventListener('mousedown', onMouseDown, true);
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown, true);
      document.removeEventListener('mousedown', onMouseDown, true);
      document.removeEventListener('keydown', onKeyDown);
    };
  }, [open, close]);

  return (
    <>
      {/* Not a button element: a header trigger must still start the panel's drag. */}
      <span
        ref={triggerRef}
        role="button"
        tabIndex={0}
        data-testid={testId}
        className={triggerClassName}
        title={triggerTitle}
        style={triggerStyle}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        onKeyDown={(event) => {
          if (event.key !== 'Enter' && event.key !== ' ') return;
          event.preventDefault();
          setOpen(!open);
        }}
      >
        {trigger}
      </span>
      {open &&
        createPortal(
          <div
            ref={menuRef}
            role="menu"
            data-testid={menuTestId}
            className={menuClassName}
            style={{
              position: 'fixed',
              zIndex: 9999,
              left: place?.left ?? 0,
              top: place?.top ?? 0,
              width: place?.width ?? menuWidth,
              maxHeight: place?.maxHeight ?? '60vh',
              overflowY: 'auto',
              visibility: place ? 'visible' : 'hidden',
              background: '#1c1917',
              border: '1px solid rgba(255, 255, 255, 0.15)',
              borderRadius: 4,
              boxShadow: '0 4px 12px rgba(0, 0, 0, 0.5)',
              padding: 2,
            }}
          >
            <CloseMenuContext.Provider value={close}>
              <div className={contentClassName}>{typeof children === 'function' ? children(close) : children}</div>
            </CloseMenuContext.Provider>
          </div>,
          document.body,
        )}
    </>
  );
}

export interface LadderMenuItemProps {
  children: ReactNode;
  onClick?: () => void;
  active?: boolean;
  testId?: string;
  className?: string;
}

export function LadderMenuItem({ children, onClick, active = false, testId, className }: LadderMenuItemProps) {
  const close = useContext(CloseMenuContext);
  return (
    <button
      type="button"
      role="menuitem"
      data-testid={testId}
      className={className}
      aria-current={active || undefined}
      onClick={() => {
        onClick?.();
        close();
      }}
      style={{
        display: 'flex',
        width: '100%',
        alignItems: 'center',
        gap: 6,
        padding: '3px 6px',
        fontSize: 12,
        textAlign: 'left',
        background: active ? 'rgba(255, 255, 255, 0.1)' : 'transparent',
        border: 'none',
        color: 'inherit',
        cursor: 'pointer',
      }}
    >
      {children}
    </button>
  );
}
