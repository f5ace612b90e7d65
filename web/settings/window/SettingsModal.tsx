// The settings window: a modal with five tabs. Every change is written at
// once; there is no save step.

import { useEffect, useRef, useState, type ComponentType } from 'react';
import { useTranslation } from 'react-i18next';

import { useModal } from '../../shell/modal';
import { PresetsTab } from '../presets/PresetsTab';
import { HotKeysTab } from '../shortcuts/HotKeysTab';
import { SoundsTab } from '../sounds/SoundsTab';
import { GeneralTab } from './GeneralTab';

/** A tab whose owner has not shipped its content yet. */
function pending(titleKey: string): ComponentType {
  const Pending = () => {
    const { t } = useTranslation();
    return <p data-testid="settings-tab-pending">{t(titleKey)}: —</p>;
  };
  return Pending;
}

export const SETTINGS_TABS = [
  { id: 'general', titleKey: 'settings.tabs.global.title', Content: GeneralTab },
  { id: 'sounds', titleKey: 'settings.tabs.sound.title', Content: SoundsTab },
  { id: 'hot-keys', titleKey: 'settings.tabs.shortcuts.title', Content: HotKeysTab },
  { id: 'presets', titleKey: 'settings.tabs.presets.title', Content: PresetsTab },
  { id: 'relayer', titleKey: 'settings.tabs.relayer.title', Content: pending('settings.tabs.relayer.title') },
] as const;

export type SettingsTabId = (typeof SETTINGS_TABS)[number]['id'];

export const tabIndexOf = (id: unknown): number => {
  const at = SETTINGS_TABS.findIndex((tab) => tab.id === id);
  return at < 0 ? 0 : at;
};

const MAX_WIDTH = 1280;
const CONTENT_MARGIN = 130;

export function SettingsModal({ initialTab = 'general' }: { initialTab?: string }) {
  const { t } = useTranslation();
  const { closeModal } = useModal();
  const [index, setIndex] = useState(() => tabIndexOf(initialTab));
  const strip = useRef<HTMLDivElement>(null);
  const tabs = useRef<(HTMLButtonElement | null)[]>([]);
  const tab = SETTINGS_TABS[index]!;
  const Content = tab.Content;

  // A selected tab not fully in view is brought to the strip's centre.
  useEffect(() => {
    const box = strip.current;
    const button = tabs.current[index];
    if (!box || !button) return;
    const left = button.offsetLeft;
    const right = left + button.offsetWidth;
    if (left >= box.scrollLeft && right <= box.scrollLeft + box.clientWidth) return;
    box.scrollTo?.({ left: left - (box.clientWidth - button.offsetWidth) / 2, behavior: 'smooth' });
  }, [index]);

  return (
    <div
      role="dialog"
      aria-label={t('settings.settings')}
      data-testid="settings-modal"
      data-tab={tab.id}
      style={{
        width: `min(74vw, ${MAX_WIDTH}px)`,
        height: '85vh',
        display: 'flex',
        flexDirection: 'column',
        background: '#1c1917',
        color: '#e7e5e4',
        border: '1px solid #44403c',
        borderRadius: 10,
        fontFamily: 'system-ui, sans-serif',
        fontSize: 13,
        overflow: 'hidden',
      }}
    >
      <header
        className="handle"
        style={{ display: 'flex', alignItems: 'center', padding: '10px 16px', cursor: 'move' }}
      >
        <div style={{ flex: 1 }}>
          <h2 style={{ margin: 0, fontSize: 16 }}>{t('settings.settings')}</h2>
          <p style={{ margin: 0, fontSize: 12, opacity: 0.7 }}>{t('settings.customiseSubtitle')}</p>
        </div>
        <button type="button" aria-label={t('settings.close')} title={t('settings.close')} onClick={closeModal}>
          ✕
        </button>
      </header>
      <nav style={{ display: 'flex', alignItems: 'center', gap: 6, padding: '0 10px' }}>
        <button
          type="button"
          aria-label={t('settings.previousTab')}
          disabled={index === 0}
          onClick={() => setIndex((i) => Math.max(0, i - 1))}
        >
          ‹
        </button>
        <div ref={strip} role="tablist" style={{ display: 'flex', gap: 4, overflowX: 'auto', flex: 1 }}>
          {SETTINGS_TABS.map((entry, at) => (
            <button
              key={entry.id}
              ref={(el) => void (tabs.current[at] = el)}
              type="button"
              role="tab"
              data-tab-id={entry.id}
              aria-selected={at === index}
              onClick={() => setIndex(at)}
              style={{ whiteSpace: 'nowrap', fontWeight: at === index ? 600 : 400 }}
            >
              {t(entry.titleKey)}
            </button>
          ))}
        </div>
        <button
          type="button"
          aria-label={t('settings.nextTab')}
          disabled={index === SETTINGS_TABS.length - 1}
          onClick={() => setIndex((i) => Math.min(SETTINGS_TABS.length - 1, i + 1))}
        >
          ›
        </button>
      </nav>
      <div
        role="tabpanel"
        key={tab.id}
        style={{ height: `calc(85vh - ${CONTENT_MARGIN}px)`, overflowY: 'auto', padding: '0 16px 16px' }}
      >
        <Content />
      </div>
    </div>
  );
}
