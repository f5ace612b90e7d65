// The banner over a crypto board: which window or period is shown, its
// countdown and progress, the menu to pick another, and for windows the
// switch between this window and the next.

import { useRef } from 'react';
import { useTranslation } from 'react-i18next';

import { SegmentedControl } from '../views/toolbar/SegmentedControl';
import {
  formatCountdown,
  formatLongCountdown,
  isCryptoPeriod,
  periodBannerTitle,
  windowBannerKey,
  windowRange,
  type Bounds,
  type CryptoWindowFilter,
} from './catalogue';
import { useNow } from './clock';
import { useWindowMenuOpen, WindowMenu } from './WindowMenu';

export type Which = 'this' | 'next';

export const URGENT_MS = 180_000;

export interface BannerState {
  period: boolean;
  showingNext: boolean;
  left: number;
  urgent: boolean;
  /** Width of the progress bar in per cent, one decimal. */
  progress: number;
}

/** What the banner shows at `now`. */
export function bannerState(windowId: unknown, bounds: Bounds, which: Which | undefined, now: number): BannerState {
  const period = isCryptoPeriod(windowId);
  const showingNext = !period && which === 'next';
  const left = Math.max(0, (showingNext ? bounds.start : bounds.end) - now);
  const span = bounds.end - bounds.start;
  const fraction = showingNext || !(span > 0) ? 0 : Math.min(1, Math.max(0, (now - bounds.start) / span));
  return {
    period,
    showingNext,
    left,
    urgent: !period && !showingNext && left <= URGENT_MS,
    progress: Math.round(fraction * 1000) / 10,
  };
}

export interface CryptoWindowBannerProps {
  windowId: CryptoWindowFilter;
  bounds: Bounds;
  which?: Which;
  onWhich?: (which: Which) => void;
  onWindow: (id: CryptoWindowFilter) => void;
  compact?: boolean;
}

export function CryptoWindowBanner({
  windowId,
  bounds,
  which,
  onWhich,
  onWindow,
  compact = false,
}: CryptoWindowBannerProps) {
  const { t } = useTranslation();
  const now = useNow();
  const container = useRef<HTMLDivElement | null>(null);
  const button = useRef<HTMLButtonElement | null>(null);
  const menu = useWindowMenuOpen(container, button);
  const state = bannerState(windowId, bounds, which, now);
  const title = state.period ? periodBannerTitle(windowId, bounds, t) : t(windowBannerKey(windowId));
  const range = state.period ? null : windowRange(windowId, bounds);
  const time = state.period ? formatLongCountdown(state.left) : formatCountdown(state.left);
  return (
    <div
      ref={container}
      className={`zv-crypto-banner${compact ? ' zv-crypto-banner-compact' : ''}`}
      data-testid="crypto-banner"
    >
      <div className="zv-crypto-banner-row">
        <button
          ref={button}
          type="button"
          className="zv-crypto-banner-title"
          aria-haspopup="listbox"
          aria-expanded={menu.open}
          onClick={menu.toggle}
        >
          <span>{title}</span>
          <span aria-hidden="true">▾</span>
          {!compact && range !== null && <span className="zv-crypto-banner-range"> · {range}</span>}
        </button>
        {!state.period && onWhich && (
          <SegmentedControl
            name={t('crypto.banner.choose')}
            options={[
              { value: 'this', label: t('crypto.banner.thisWindow') },
              { value: 'next', label: t('crypto.banner.next') },
            ]}
            value={which ?? 'this'}
            onChange={onWhich}
          />
        )}
        <span
          className="zv-crypto-countdown"
          data-urgent={state.urgent ? 'true' : undefined}
          data-testid="crypto-countdown"
        >
          {t(state.showingNext ? 'crypto.banner.startsIn' : 'crypto.banner.endsIn', { time })}
        </span>
      </div>
      {compact && range !== null && <div className="zv-crypto-banner-range">{range}</div>}
      <div className="zv-crypto-progress" aria-hidden="true">
        <div
          className="zv-crypto-progress-bar"
          data-urgent={state.urgent ? 'true' : undefined}
          style={{ width: `${state.progress}%` }}
        />
      </div>
      {menu.open && (
        <WindowMenu
          value={windowId}
          anchor={container}
          stretch
          onPick={(id) => {
            menu.close(true);
            onWindow(id);
          }}
          onClose={menu.close}
        />
      )}
    </div>
  );
}
