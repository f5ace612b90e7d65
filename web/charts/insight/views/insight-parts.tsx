// What both tabs of the insight window draw the same way: the trader's name
// with its label menu, tags and age badge, the profile chip and link, the
// layout by width, and the page's activity and label hooks.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';

import { windowControls } from '../../../shell/native/plugins';
import { useWindowEvent } from '../../../shell/useWindowEvent';
import { shortMoney, tradeCountText } from '../formats';
import { LABELS_EVENT } from '../holder-labels';
import { ProfileFetchQueue, wantedWallets, type CachedProfile } from '../profiles';
import {
  ageBadge,
  ageDays,
  ageTitle,
  AGE_COLOUR,
  LABELS,
  pnlTier,
  tagsOf,
  TIER_COLOURS,
  type LabelId,
  type TagThresholds,
} from '../tags';
import { labelStore, openProfile, profileCache } from './insight-page';

export const BACK = '#3b82f6';
export const LAY = '#ef4444';

export function pageStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export const WINDOW_STATE_AFTER_MS = 150;

/**
 * Whether the page is active: its document visible and its window neither
 * minimised nor hidden (read at once and 150 ms after each resize or focus
 * change, since a minimised window's document still counts as visible).
 */
export function usePageActive(): boolean {
  const [visible, setVisible] = useState(
    () => typeof document === 'undefined' || document.visibilityState !== 'hidden',
  );
  const [shown, setShown] = useState(true);
  useEffect(() => {
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const controls = windowControls();
    const read = () => {
      Promise.all([controls.isMinimized(), controls.isVisible()])
        .then(([minimised, onScreen]) => alive && setShown(!minimised && onScreen))
        // Without the window's state the document's visibility decides.
        .catch(() => undefined);
    };
    const later = () => {
      clearTimeout(timer);
      timer = setTimeout(read, WINDOW_STATE_AFTER_MS);
    };
    const update = () => {
      setVisible(document.visibilityState !== 'hidden');
      later();
    };
    document.addEventListener('visibilitychange', update);
    read();
    for (const name of ['resize', 'focus', 'blur'] as const) window.addEventListener(name, later);
    return () => {
      alive = false;
      clearTimeout(timer);
      document.removeEventListener('visibilitychange', update);
      for (const name of ['resize', 'focus', 'blur'] as const) window.removeEventListener(name, later);
    };
  }, []);
  return visible && shown;
}

export function useLabels() {
  useEffect(() => void labelStore.load(), []);
  useWindowEvent(LABELS_EVENT, (e) => labelStore.receive(e.payload));
  return useSyncExternalStore(labelStore.subscribe, labelStore.version);
}

const RESULT_BATCH_MS = 150;
const SCROLL_SETTLE_MS = 200;
const NEAR_SCREEN_PX = 200;

/**
 * Profile look-ups of a tab's rows: the candidates on screen (±200 px of the
 * list, collected 200 ms after scrolling settles) first, every candidate when
 * a filter needs them all; 4 at a time, results applied in 150 ms batches.
 * The queue is replaced when `scope` (the tab and market) changes.
 */
export function useRowProfiles({
  scope,
  lookUp,
  paused,
  candidates,
  everyRow,
  applied,
}: {
  scope: string;
  lookUp: (wallet: string) => Promise<unknown>;
  paused: boolean;
  candidates: readonly string[];
  everyRow: boolean;
  /** From `useResultBatches`: the rows re-render when results come in. */
  applied: () => void;
}) {
  const applyLater = applied;
  const lookUpRef = useRef(lookUp);
  lookUpRef.current = lookUp;
  const queue = useMemo(() => {
    void scope;
    return new ProfileFetchQueue({
      lookUp: (wallet) => lookUpRef.current(wallet).finally(applyLater),
      isFresh: (wallet) => profileCache.fresh(wallet) !== undefined,
      now: Date.now,
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    });
  }, [scope, applyLater]);
  useEffect(() => () => queue.stop(), [queue]);
  useEffect(() => queue.setPaused(paused), [queue, paused]);

  const listRef = useRef<HTMLDivElement | null>(null);
  const collect = useCallback(() => {
    const list = listRef.current;
    if (!list) return;
    const box = list.getBoundingClientRect();
    const onScreen: string[] = [];
    for (const el of list.querySelectorAll<HTMLElement>('[data-wallet]')) {
      const r = el.getBoundingClientRect();
      if (r.bottom >= box.top - NEAR_SCREEN_PX && r.top <= box.bottom + NEAR_SCREEN_PX)
        onScreen.push(el.dataset.wallet ?? '');
    }
    queue.want(wantedWallets(candidates, onScreen, everyRow));
  }, [queue, candidates, everyRow]);
  useEffect(() => collect(), [collect]);
  const scrollTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const onScroll = () => {
    if (scrollTimer.current !== null) clearTimeout(scrollTimer.current);
    scrollTimer.current = setTimeout(collect, SCROLL_SETTLE_MS);
  };
  return { listRef, onScroll };
}

/** A counter that moves at most every 150 ms after look-up results: what the rows re-read profiles on. */
export function useResultBatches(): [number, () => void] {
  const [version, setVersion] = useState(0);
  const batch = useRef<ReturnType<typeof setTimeout> | null>(null);
  const applied = useCallback(() => {
    if (batch.current !== null) return;
    batch.current = setTimeout(() => {
      batch.current = null;
      setVersion((v) => v + 1);
    }, RESULT_BATCH_MS);
  }, []);
  useEffect(
    () => () => {
      if (batch.current !== null) clearTimeout(batch.current);
    },
    [],
  );
  return [version, applied];
}

export interface Layout {
  header: boolean;
  cents: boolean;
  numbers: boolean;
}

export const layoutOf = (width: number): Layout => ({
  header: width >= 560,
  cents: width >= 260,
  numbers: width >= 260 || width === 0,
});

export const signColour = (v: number) => (v > 0 ? '#22c55e' : v < 0 ? '#f87171' : '#cbd5e1');

/** The trader's name (a click opens the label menu), its tag chips and age badge. */
export function TraderName({
  name,
  profile,
  label,
  thresholds,
  now,
  onName,
}: {
  name: string;
  profile: CachedProfile | undefined;
  label: LabelId | null;
  thresholds: TagThresholds;
  now: number;
  onName: () => void;
}) {
  const { t } = useTranslation();
  const tags = tagsOf(profile, label, thresholds);
  const badge = ageBadge(ageDays(profile?.createdAt, now));
  return (
    <span style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
      <button
        type="button"
        style={nameButton}
        title={t('sonar.assignLabel')}
        data-testid="insight-name"
        onClick={(e) => {
          e.stopPropagation();
          onName();
        }}
      >
        {name}
      </button>
      {!tags.fromLabel && tags.smart && (
        <span
          style={{ ...chip, borderColor: '#a855f7' }}
          title={`Smart money: P&L ${shortMoney(thresholds.smartPnl)}+ and ${tradeCountText(thresholds.smartTrades)}+ trades`}
        >
          {t('sonar.tagSmart')}
        </span>
      )}
      {!tags.fromLabel && tags.bot && (
        <span
          style={{ ...chip, borderColor: '#9ca3af' }}
          title={`Bot: ${tradeCountText(thresholds.botTrades)}+ trades`}
        >
          {t('sonar.tagBot')}
        </span>
      )}
      {badge && (
        <span style={{ color: AGE_COLOUR, marginLeft: 4 }} title={ageTitle(badge)}>
          {badge.text}
        </span>
      )}
    </span>
  );
}

/** The label menu under a trader's row: the three labels, the current one checked, and "Clear". */
export function LabelMenu({
  wallet,
  name,
  label,
  done,
}: {
  wallet: string;
  name: string;
  label: LabelId | null;
  done: () => void;
}) {
  const { t } = useTranslation();
  return (
    <div role="menu" style={menuStyle} data-testid="insight-label-menu">
      {(Object.keys(LABELS) as LabelId[]).map((id) => (
        <button
          key={id}
          type="button"
          role="menuitemradio"
          aria-checked={label === id}
          style={{ ...menuItem, color: LABELS[id].colour }}
          onClick={() => {
            labelStore.setLabel(wallet, id, name);
            done();
          }}
        >
          {label === id ? '✓ ' : ''}
          {t(`sonar.label${LABELS[id].name}`)}
        </button>
      ))}
      <button
        type="button"
        role="menuitem"
        style={menuItem}
        onClick={() => {
          labelStore.setLabel(wallet, null);
          done();
        }}
      >
        {t('sonar.labelClear')}
      </button>
    </div>
  );
}

/** The all-time P&L and trade count in the tier's colour; a dot only in narrow layouts. */
export function ProfileChip({ profile, numbers }: { profile: CachedProfile | undefined; numbers: boolean }) {
  const tier = pnlTier(profile?.pnl);
  const colour = tier === null ? '#64748b' : TIER_COLOURS[tier];
  return (
    <span
      data-testid="insight-pnl"
      data-pnl={profile?.pnl ?? ''}
      title={`All-time P&L ${shortMoney(profile?.pnl, true)} · ${tradeCountText(profile?.trades)} trades`}
      style={{ ...profileChip, borderColor: colour, background: `${colour}22`, minWidth: numbers ? 52 : 10 }}
    >
      {numbers ? `${shortMoney(profile?.pnl, true)} · ${tradeCountText(profile?.trades)}` : '●'}
    </span>
  );
}

export function ProfileLink({ wallet }: { wallet: string }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      style={linkButton}
      title={t('sonar.openProfile')}
      onClick={(e) => {
        e.stopPropagation();
        openProfile(wallet);
      }}
    >
      ↗
    </button>
  );
}

/** The outline of a labelled row. */
export const labelOutline = (label: LabelId | null): CSSProperties => ({
  outline: `1px solid ${label ? LABELS[label].colour : 'transparent'}`,
  outlineOffset: -1,
});

export const select: CSSProperties = {
  background: '#111827',
  color: '#e2e8f0',
  border: '1px solid #334155',
  fontSize: 12,
};
export const toggle: CSSProperties = {
  border: '1px solid #334155',
  color: '#fff',
  padding: '2px 8px',
  cursor: 'pointer',
  fontSize: 12,
};
export const rowStyle: CSSProperties = {
  display: 'flex',
  alignItems: 'center',
  gap: 6,
  padding: '4px 8px',
  borderBottom: '1px solid #111827',
  cursor: 'pointer',
};
export const empty: CSSProperties = { padding: 12, opacity: 0.7 };
export const barStyle: CSSProperties = {
  display: 'flex',
  flexWrap: 'wrap',
  alignItems: 'center',
  gap: 8,
  padding: '4px 8px',
  borderBottom: '1px solid #1e293b',
};
const chip: CSSProperties = { border: '1px solid', borderRadius: 3, padding: '0 3px', marginLeft: 4, fontSize: 10 };
const profileChip: CSSProperties = {
  border: '1px solid',
  borderRadius: 3,
  padding: '0 4px',
  textAlign: 'center',
  whiteSpace: 'nowrap',
};
const nameButton: CSSProperties = {
  background: 'none',
  border: 'none',
  color: 'inherit',
  padding: 0,
  cursor: 'pointer',
  font: 'inherit',
};
const linkButton: CSSProperties = { background: 'none', border: 'none', color: '#94a3b8', cursor: 'pointer' };
const menuStyle: CSSProperties = {
  display: 'flex',
  flexDirection: 'column',
  margin: '0 8px',
  background: '#111827',
  border: '1px solid #334155',
};
const menuItem: CSSProperties = {
  background: 'none',
  border: 'none',
  textAlign: 'left',
  padding: '4px 8px',
  cursor: 'pointer',
  color: '#e2e8f0',
};
