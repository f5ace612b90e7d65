// The toolbar's window picker: "Window: 15 min ▾", opening the window menu.

import { useRef } from 'react';
import { useTranslation } from 'react-i18next';

import { useWindowWidth } from '../../shell/useWindowWidth';
import { windowLabelKey, type CryptoWindowFilter } from './catalogue';
import { useWindowMenuOpen, WindowMenu } from './WindowMenu';

export const PICKER_COLON_FROM_PX = 470;

export function CryptoWindowPicker({
  value,
  onChange,
}: {
  value: CryptoWindowFilter;
  onChange: (id: CryptoWindowFilter) => void;
}) {
  const { t } = useTranslation();
  const width = useWindowWidth();
  const container = useRef<HTMLSpanElement | null>(null);
  const button = useRef<HTMLButtonElement | null>(null);
  const menu = useWindowMenuOpen(container, button);
  return (
    <span ref={container} className="zv-dropdown" data-testid="crypto-window-picker">
      <button
        ref={button}
        type="button"
        className="zv-segment"
        aria-haspopup="listbox"
        aria-expanded={menu.open}
        onClick={menu.toggle}
      >
        <span className="zv-dropdown-label">
          {t('crypto.window.label')}
          {width >= PICKER_COLON_FROM_PX && ':'}
        </span>
        <span className="zv-dropdown-value">{t(windowLabelKey(value))}</span>
        <span aria-hidden="true">▾</span>
      </button>
      {menu.open && (
        <WindowMenu
          value={value}
          anchor={button}
          onPick={(id) => {
            menu.close(true);
            onChange(id);
          }}
          onClose={menu.close}
        />
      )}
    </span>
  );
}
