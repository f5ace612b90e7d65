// The thin banner at the top of market windows.

import { useTranslation } from 'react-i18next';

import { DismissButton } from './StatusBanner';
import { toneBackground } from './status-format';
import { useLeadItem } from './useStatusTexts';
import './status.css';

export function StatusStrip() {
  const { t } = useTranslation();
  const first = useLeadItem();
  if (!first) return null;
  const { item, texts, tone, colours, more } = first;
  return (
    <div
      className="zv-status-strip"
      data-testid="status-strip"
      data-tone={tone}
      title={texts.sentence}
      style={{ background: toneBackground(tone, '--zv-s1'), borderBottomColor: colours.line }}
    >
      <span className="zv-status__dot zv-status__dot--small" style={{ background: colours.dot }} aria-hidden />
      <span className="zv-status__label zv-mono">{texts.label.toUpperCase()}</span>
      {first.countdown !== null && <span className="zv-status__countdown zv-mono">{first.countdown}</span>}
      <span className="zv-status__sentence" data-testid="status-short">
        {texts.short}
      </span>
      {more > 0 && <span className="zv-mono">{t('pmStatus.more', { count: more })}</span>}
      <DismissButton item={item} compact />
    </div>
  );
}
