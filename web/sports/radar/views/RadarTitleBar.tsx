// The stats window's own 32-px title bar: the drag region with the window's
// title and, except on macOS, minimise, maximise or restore, and close.

import { useEffect, useState, type CSSProperties, type MouseEvent } from 'react';

import { isMacSystem, useNativeFrame } from '../../../shell/title-bar/TitleBar';

export const RADAR_TITLE_BAR_HEIGHT = 32;
const BUTTON_WIDTH = 46;
const MAC_INSET = 70;

export interface RadarWindowControls {
  label: string;
  title: () => Promise<string>;
  minimize: () => Promise<unknown>;
  toggleMaximize: () => Promise<unknown>;
  isMaximized: () => Promise<boolean>;
  setDecorations: (on: boolean) => Promise<unknown>;
  startDragging: () => Promise<unknown>;
  close: () => Promise<unknown>;
  destroy: () => Promise<unknown>;
}

export interface RadarTitleBarProps {
  title?: string;
  controls: RadarWindowControls;
  osType: () => Promise<string>;
  closeWindow: (controls: RadarWindowControls) => Promise<unknown>;
}

const button: CSSProperties = {
  width: BUTTON_WIDTH,
  height: RADAR_TITLE_BAR_HEIGHT,
  border: 'none',
  background: 'transparent',
  color: '#e7e5e4',
  cursor: 'pointer',
  fontSize: 14,
};

export function RadarTitleBar({ title, controls, osType, closeWindow }: RadarTitleBarProps) {
  const { system, maximised } = useNativeFrame(controls, osType);
  const [windowTitle, setWindowTitle] = useState('');
  const mac = isMacSystem(system);

  useEffect(() => {
    if (title !== undefined) return;
    let live = true;
    controls
      .title()
      .then((t) => live && setWindowTitle(t))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [controls, title]);

  const startDrag = (event: MouseEvent) => {
    if (event.button !== 0 || (event.target as Element).closest('button')) return;
    void controls.startDragging().catch(() => {});
  };
  const shown = title ?? (windowTitle || 'Radar');

  return (
    <div
      data-testid="radar-title-bar"
      data-drag-region=""
      className="titlebar"
      onMouseDown={startDrag}
      style={{
        position: 'fixed',
        top: 0,
        left: 0,
        right: 0,
        height: RADAR_TITLE_BAR_HEIGHT,
        zIndex: 10,
        display: 'flex',
        alignItems: 'center',
        paddingLeft: mac ? MAC_INSET : 8,
        background: '#0c0a09',
        borderBottom: '1px solid #292524',
        color: '#e7e5e4',
        userSelect: 'none',
        boxSizing: 'border-box',
      }}
    >
      <span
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
      {!mac && (
        <>
          <button
            type="button"
            aria-label="Minimize"
            style={button}
            onClick={() => void controls.minimize().catch((e: unknown) => console.error('Error minimizing window:', e))}
          >
            ─
          </button>
          <button
            type="button"
            aria-label={maximised ? 'Restore' : 'Maximize'}
            style={button}
            onClick={() =>
              void controls.toggleMaximize().catch((e: unknown) => console.error('Error toggling maximize:', e))
            }
          >
            {maximised ? '❐' : '□'}
          </button>
          <button
            type="button"
            aria-label="Close"
            style={button}
            onClick={() => void closeWindow(controls).catch((e: unknown) => console.error('Error closing window:', e))}
          >
            ✕
          </button>
        </>
      )}
    </div>
  );
}
