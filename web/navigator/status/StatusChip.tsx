// The header bar's chip for minimised incidents; a click brings the banner back.
// Not the order-status chip of the activity rows: that one lives with My bets.

import { useTranslation } from 'react-i18next';

import { useWindowWidth } from '../../shell/useWindowWidth';
import { useRidivedazaStatus } from './RidivedazaStatusProvider';
import { TONE_COLOURS } from './status-format';
import { useShownItem } from './useStatusTexts';
import './status.css';

export function StatusChip() {
  const status = useRidivedazaStatus();
  const { t } = useTranslation();
  const width = useWindowWidth();
  const first = useShownItem(status?.minimised[0]);
  if (!status || !first) return null;
  const { label, name, sentence } = first.texts;
  const tooltip = `${label} — ${name}. ${sentence}`;
  return (
    <button
      type="button"
      className="zv-status-chip"
      data-testid="status-chip"
      title={tooltip}
      aria-label={`${t('pmStatus.reopen')}: ${tooltip}`}
      onClick={status.reopen}
    >
      <span className="zv-status__dot zv-status__dot--small" style={{ background: TONE_COLOURS.red.dot }} aria-hidden />
      {width >= 640 && <span className="zv-mono">{t('pmStatus.dot')}</span>}
    </button>
  );
}
