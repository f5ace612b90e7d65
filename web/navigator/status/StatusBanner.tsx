// The full banner under the main window's header bar: the first visible
// item, how many more there are, and on request a card for every item.

import { useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { FiChevronDown, FiChevronUp, FiExternalLink, FiMinimize2, FiX } from 'react-icons/fi';

import { STATUS_PAGE_URL } from '../../session/frontdoor/endpoints';
import { openExternal } from '../../shell/native';
import { useWindowWidth } from '../../shell/useWindowWidth';
import { useRidivedazaStatus } from './RidivedazaStatusProvider';
import { partText, TONE_COLOURS, toneBackground, toneOf, timeLine } from './status-format';
import type { StatusItem } from './status-items';
import { useFormatContext, useLeadItem } from './useStatusTexts';
import './status.css';

export function openStatusPage(open: (address: string) => Promise<void> = openExternal): void {
  if (!STATUS_PAGE_URL) return;
  try {
    open(STATUS_PAGE_URL).catch(() => {});
  } catch {
    // a failed open changes nothing
  }
}

export function DismissButton({ item, compact = false }: { item: StatusItem; compact?: boolean }) {
  const status = useRidivedazaStatus();
  const { t } = useTranslation();
  if (!status || item.level === 'maintenance') return null;
  const minimise = item.level === 'incident';
  const label = t(minimise ? 'pmStatus.minimise' : 'pmStatus.dismiss');
  return (
    <button
      type="button"
      className={compact ? 'zv-status__dismiss zv-status__dismiss--small' : 'zv-status__dismiss'}
      data-testid="status-dismiss"
      aria-label={label}
      title={label}
      onClick={() => status.dismiss(item)}
    >
      {minimise ? <FiMinimize2 aria-hidden /> : <FiX aria-hidden />}
      {!compact && <span>{label}</span>}
    </button>
  );
}

function StatusCard({ item }: { item: StatusItem }) {
  const context = useFormatContext(false);
  const { t } = context;
  const tone = toneOf(item);
  const colours = TONE_COLOURS[tone];
  const background = tone === 'critical' ? toneBackground('red', '--zv-s2') : toneBackground(tone, '--zv-s2');
  const name = item.name || (item.nameKey ? t(item.nameKey) : '');
  const badge = t(`pmStatus.badge.${item.level}`);
  const line = timeLine(item, context);
  return (
    <article
      className="zv-status-card"
      data-testid="status-card"
      data-level={item.level}
      style={{ background, borderColor: colours.line } as CSSProperties}
    >
      <span className="zv-status-card__badge zv-mono" style={{ background: colours.badge }}>
        {badge}
      </span>
      <span className="zv-status-card__name" title={name}>
        {name}
      </span>
      {line && <span className="zv-status-card__time">{line}</span>}
      {item.parts.length > 0 && (
        <span className="zv-status-card__parts">
          {t('pmStatus.affects')}
          {item.parts.map((part) => (
            <span key={part} className="zv-status-card__chip">
              {partText(part, t)}
            </span>
          ))}
        </span>
      )}
      <span className="zv-status-card__source">{t(`pmStatus.source.${item.source === 'app' ? 'app' : 'page'}`)}</span>
    </article>
  );
}

export function StatusBanner() {
  const { t } = useTranslation();
  const width = useWindowWidth();
  const [open, setOpen] = useState(false);
  const first = useLeadItem();
  if (!first) return null;
  const { item, texts, tone, colours, more, status } = first;
  return (
    <div className="zv-status-banner" data-testid="status-banner" data-tone={tone}>
      <div
        className="zv-status-banner__row"
        role="status"
        aria-live="polite"
        style={{ background: toneBackground(tone, '--zv-s1'), borderBottomColor: colours.line }}
      >
        <span
          className={tone === 'critical' ? 'zv-status__dot zv-status__dot--pulse' : 'zv-status__dot'}
          style={{ background: colours.dot }}
          aria-hidden
        />
        <span className="zv-status__label zv-mono" data-testid="status-label">
          {texts.label.toUpperCase()}
        </span>
        {first.countdown !== null && (
          <span className="zv-status__countdown zv-mono" data-testid="status-countdown" aria-hidden>
            {first.countdown}
          </span>
        )}
        <span className="zv-status__sentence" data-testid="status-sentence" title={texts.sentence}>
          {texts.sentence}
        </span>
        {more > 0 && (
          <button
            type="button"
            className="zv-status__more zv-mono"
            data-testid="status-more"
            onClick={() => setOpen(true)}
          >
            {t('pmStatus.more', { count: more })}
          </button>
        )}
        <button
          type="button"
          className="zv-status__button"
          data-testid="status-details"
          aria-expanded={open}
          aria-label={t(open ? 'pmStatus.hide' : 'pmStatus.details')}
          onClick={() => setOpen((o) => !o)}
        >
          {open ? <FiChevronUp aria-hidden /> : <FiChevronDown aria-hidden />}
          {width >= 560 && <span>{t(open ? 'pmStatus.hide' : 'pmStatus.details')}</span>}
        </button>
        <button
          type="button"
          className="zv-status__button"
          data-testid="status-page"
          aria-label={t('pmStatus.statusPage')}
          onClick={() => openStatusPage()}
        >
          <FiExternalLink aria-hidden />
          {width >= 720 && <span>{t('pmStatus.statusPage')}</span>}
        </button>
        <DismissButton item={item} />
      </div>
      {open && (
        <div className="zv-status-banner__details" data-testid="status-details-panel">
          {status.items.map((it) => (
            <StatusCard key={it.key} item={it} />
          ))}
        </div>
      )}
    </div>
  );
}
