// The bar every window draws for itself (native decorations are off except on
// macOS): logo, title, the page's actions and the window controls. The main
// window's close leads to the close confirmation and the shutdown.
import { useCallback, useEffect, useMemo, useState, type CSSProperties, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';

import { Logo } from '../logo';
import { allWindowLabels, invoke, listen, os, processControl, windowControls, type WindowControls } from '../native';
import { TITLE_BAR_HEIGHT, windowRoles } from '../roles';
import { closeWindowSerialised, SHOW_CLOSE_CONFIRMATION_EVENT } from '../windows/close-window';
import { CloseConfirmationModal } from '../windows/CloseConfirmationModal';
import { createShutdown } from '../windows/shutdown';
import { DEFAULT_TITLE, MARKET_COLLAPSE_ACTION, orderedActions, useTitleBar, type TitleBarAction } from './context';

export { TITLE_BAR_HEIGHT };
export const CONTROL_SIZE = 20;
export const CONTROL_GAP = 2;
export const CLOSE_SIZE = 30;
export const RESIZE_STRIP_HEIGHT = 4;
export const MAC_LEFT_INSET = 70;

/** The width the window controls keep free at the right: 74 in main, 52 elsewhere. */
export function reservedControlsWidth({
  mac,
  controls,
  maximise,
}: {
  mac: boolean;
  controls: boolean;
  maximise: boolean;
}) {
  if (mac || !controls) return 0;
  return CLOSE_SIZE + (CONTROL_SIZE + CONTROL_GAP) * (1 + (maximise ? 1 : 0));
}

function ActionButton({ action }: { action: TitleBarAction }) {
  const Icon = action.icon;
  return (
    <button
      type="button"
      className={action.className}
      disabled={action.disabled}
      title={action.name ?? action.label}
      aria-label={action.label ? undefined : (action.name ?? action.label ?? action.id)}
      onClick={action.onClick}
      style={{ ...controlStyle, width: 'auto', minWidth: CONTROL_SIZE, padding: '0 4px', gap: 4 }}
    >
      {typeof Icon === 'string' ? Icon : Icon ? <Icon className={action.iconClassName} /> : null}
      {action.label && <span style={{ fontSize: 11 }}>{action.label}</span>}
    </button>
  );
}

const controlStyle: CSSProperties = {
  width: CONTROL_SIZE,
  height: CONTROL_SIZE,
  display: 'inline-flex',
  alignItems: 'center',
  justifyContent: 'center',
  background: 'transparent',
  border: 'none',
  color: '#d6d3d1',
  cursor: 'pointer',
  borderRadius: 4,
  padding: 0,
};

/** macOS keeps its native window buttons; every other system gets drawn ones. */
export const isMacSystem = (system: string): boolean => system === 'Darwin' || system === 'macos';

/**
 * The window's system and maximised state for a drawn title bar: the native
 * decorations come off except on macOS, and the maximised state is read again
 * on every resize of the page.
 */
export function useNativeFrame(
  controls: { setDecorations: (on: boolean) => Promise<unknown>; isMaximized: () => Promise<boolean> },
  osType: () => Promise<string>,
): { system: string; maximised: boolean } {
  const [system, setSystem] = useState('unknown');
  const [maximised, setMaximised] = useState(false);
  useEffect(() => {
    let live = true;
    osType()
      .then((type) => {
        if (!live) return;
        setSystem(type);
        if (!isMacSystem(type))
          controls.setDecorations(false).catch((e: unknown) => console.error('Error turning off decorations:', e));
      })
      .catch(() => {});
    const readMaximised = () =>
      controls.isMaximized().then(
        (m) => live && setMaximised(m),
        (e: unknown) => console.error('Error checking maximized state:', e),
      );
    void readMaximised();
    window.addEventListener('resize', readMaximised);
    return () => {
      live = false;
      window.removeEventListener('resize', readMaximised);
    };
  }, [controls, osType]);
  return { system, maximised };
}

export interface TitleBarProps {
  title?: string;
  showWindowControls?: boolean;
  /** The calling window's controls; a test gives its own. */
  controls?: Pick<
    WindowControls,
    'label' | 'minimize' | 'toggleMaximize' | 'isMaximized' | 'close' | 'destroy' | 'setDecorations' | 'startDragging'
  >;
  osType?: () => Promise<string>;
}

export function TitleBar({
  title: fallbackTitle,
  showWindowControls = true,
  controls: given,
  osType = os.type,
}: TitleBarProps) {
  const { t } = useTranslation();
  const controls = useMemo(() => given ?? windowControls(), [given]);
  const label = controls.label;
  const roles = windowRoles(label);
  const isMain = roles.isMainWindow;
  const { title, actions } = useTitleBar();
  const { system, maximised } = useNativeFrame(controls, osType);
  const [confirming, setConfirming] = useState(false);
  const [shuttingDown, setShuttingDown] = useState(false);
  const mac = isMacSystem(system);

  useEffect(() => {
    if (!isMain) return;
    const unlisten = listen(SHOW_CLOSE_CONFIRMATION_EVENT, () => setConfirming(true)).catch(() => () => {});
    return () => {
      void unlisten.then((f) => f());
    };
  }, [isMain]);

  const shutdown = useMemo(
    () =>
      createShutdown({
        invoke: (cmd, args) => invoke(cmd, args),
        windowLabels: allWindowLabels,
        windowOf: (l) => windowControls(l),
        closeWindowSerialised,
        exit: (code) => processControl.exit(code),
        onShuttingDown: setShuttingDown,
      }),
    [],
  );

  const close = useCallback(() => {
    if (isMain) {
      setConfirming(true);
      return;
    }
    const closing =
      roles.isMarketUndockWindow || label.includes('::::') ? controls.close() : closeWindowSerialised(controls);
    void closing.catch((e: unknown) => console.error('Error closing window:', e));
  }, [isMain, roles.isMarketUndockWindow, label, controls]);

  const startDrag = (event: MouseEvent) => {
    if (event.button !== 0 || (event.target as Element).closest('button')) return;
    void controls.startDragging().catch(() => {});
  };

  const collapse = actions.find((a) => a.id === MARKET_COLLAPSE_ACTION);
  const others = orderedActions(actions.filter((a) => a.id !== MARKET_COLLAPSE_ACTION));
  const shown = title || fallbackTitle || DEFAULT_TITLE;
  const withControls = showWindowControls && !mac;
  const reserved = reservedControlsWidth({ mac, controls: showWindowControls, maximise: isMain });

  return (
    <>
      <div
        data-testid="title-bar"
        data-drag-region=""
        onMouseDown={startDrag}
        style={{
          position: 'fixed',
          top: 0,
          left: 0,
          right: 0,
          height: TITLE_BAR_HEIGHT,
          zIndex: 9000,
          display: 'flex',
          alignItems: 'center',
          gap: 6,
          paddingLeft: mac ? MAC_LEFT_INSET : 6,
          background: '#0c0a09',
          borderBottom: '1px solid #292524',
          color: '#e7e5e4',
          userSelect: 'none',
          boxSizing: 'border-box',
        }}
      >
        {!mac && collapse && <ActionButton action={collapse} />}
        {!roles.isMarketUndockWindow && <Logo size={18} />}
        <span
          title={shown}
          style={{
            flex: 1,
            minWidth: 0,
            fontSize: 12,
            overflow: 'hidden',
            textOverflow: 'ellipsis',
            whiteSpace: 'nowrap',
          }}
        >
          {shown}
        </span>
        <div style={{ display: 'flex', alignItems: 'center', gap: CONTROL_GAP }}>
          {others.map((a) => (
            <ActionButton key={a.id} action={a} />
          ))}
          {mac && collapse && <ActionButton action={collapse} />}
        </div>
        {withControls && (
          <div style={{ display: 'flex', alignItems: 'center', gap: CONTROL_GAP }}>
            <button
              type="button"
              title={t('titlebar.minimize')}
              aria-label={t('titlebar.minimize')}
              style={controlStyle}
              onClick={() =>
                void controls.minimize().catch((e: unknown) => console.error('Error minimizing window:', e))
              }
            >
              <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
                <path d="M1 5h8" stroke="currentColor" strokeWidth="1.2" />
              </svg>
            </button>
            {isMain && (
              <button
                type="button"
                title={t(maximised ? 'titlebar.restore' : 'titlebar.maximize')}
                aria-label={t(maximised ? 'titlebar.restore' : 'titlebar.maximize')}
                style={controlStyle}
                onClick={() =>
                  void controls.toggleMaximize().catch((e: unknown) => console.error('Error toggling maximize:', e))
                }
              >
                <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
                  {maximised ? (
                    <path d="M2.5 3.5h4v4h-4zM3.5 2.5h4v4" fill="none" stroke="currentColor" strokeWidth="1" />
                  ) : (
                    <rect x="1.5" y="1.5" width="7" height="7" fill="none" stroke="currentColor" strokeWidth="1.2" />
                  )}
                </svg>
              </button>
            )}
            <button
              type="button"
              className="titlebar-close"
              title={t('titlebar.close')}
              aria-label={t('titlebar.close')}
              style={{ ...controlStyle, width: CLOSE_SIZE, height: CLOSE_SIZE, borderRadius: 0 }}
              onMouseEnter={(e) => (e.currentTarget.style.background = '#dc2626')}
              onMouseLeave={(e) => (e.currentTarget.style.background = 'transparent')}
              onClick={close}
            >
              <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
                <path d="M1 1l8 8M9 1l-8 8" stroke="currentColor" strokeWidth="1.2" />
              </svg>
            </button>
          </div>
        )}
        {withControls && (
          <div
            data-testid="title-bar-resize-strip"
            style={{
              position: 'absolute',
              top: 0,
              left: 0,
              right: reserved,
              height: RESIZE_STRIP_HEIGHT,
              cursor: 'ns-resize',
            }}
          />
        )}
      </div>
      {isMain && (
        <CloseConfirmationModal
          open={confirming}
          shuttingDown={shuttingDown}
          onNo={() => setConfirming(false)}
          onYes={() => void shutdown.shutDown()}
        />
      )}
    </>
  );
}
