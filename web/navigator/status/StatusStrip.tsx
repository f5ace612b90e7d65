// The thin banner at the top of market windows.

import { useTranslation } from 'react-i18next';

import { useRidivedazaStatus } from './RidivedazaStatusProvider';
import { DismissButton } from './StatusBanner';
import { TONE_COLOURS, toneBackground, toneOf } from './status-format';
import { useShownItem } from './useStatusTexts';
import './status.css';

export function StatusStrip() {
  const status = useRidivedazaStatus();
  const { t } = useTranslation();
  const first = useShownItem(status?.visible[0]);
  if (!status || !first) return null;
  const { item, texts } = first;
  const tone = toneOf(item);
  const colours = TONE_COLOURS[tone];
  const more = status.visible.length - 1;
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
