// What both crypto boards share: their width (compact below 560 px), the
// toolbar with the window picker, the coin badge and the texts shown in
// place of rows.

import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';

import { useNavigatorFilters } from '../state/NavigatorFiltersProvider';
import { NavigatorToolbar } from '../views/toolbar/NavigatorToolbar';
import type { CryptoCoin, CryptoWindowFilter } from './catalogue';
import { CryptoWindowPicker } from './CryptoWindowPicker';

import './crypto.css';

export const COMPACT_BELOW_PX = 560;
const PLACEHOLDER_ROWS = 6;

/** The element's width, followed as it resizes. */
export function useElementWidth(): [RefObject<HTMLDivElement | null>, number] {
  const ref = useRef<HTMLDivElement | null>(null);
  const [width, setWidth] = useState(() => (typeof window === 'undefined' ? 1024 : window.innerWidth));
  useLayoutEffect(() => {
    const node = ref.current;
    if (!node) return undefined;
    const read = () => setWidth(node.getBoundingClientRect().width || window.innerWidth);
    read();
    if (typeof ResizeObserver !== 'function') {
      window.addEventListener('resize', read);
      return () => window.removeEventListener('resize', read);
    }
    const observer = new ResizeObserver(read);
    observer.observe(node);
    return () => observer.disconnect();
  }, []);
  return [ref, width];
}

export const isCompactWidth = (width: number): boolean => width > 0 && width < COMPACT_BELOW_PX;

/** Refresh, the coin search and the window picker bound to the filter; no sort, no view switch. */
function CryptoBoardToolbar({
  value,
  onRefresh,
  refreshing,
}: {
  value: CryptoWindowFilter;
  onRefresh: () => void;
  refreshing: boolean;
}) {
  const { t } = useTranslation();
  const { setCryptoWindow } = useNavigatorFilters();
  return (
    <div className="zv-filter-bar">
      <NavigatorToolbar
        onRefresh={onRefresh}
        refreshing={refreshing}
        showSort={false}
        showViewMode={false}
        searchPlaceholder={t('crypto.search')}
        trailing={<CryptoWindowPicker value={value} onChange={(id: CryptoWindowFilter) => setCryptoWindow(id)} />}
      />
    </div>
  );
}

export function CoinBadge({ coin }: { coin: CryptoCoin }) {
  return (
    <span className="zv-crypto-badge" style={{ background: coin.color, color: coin.ink }}>
      {coin.mark}
    </span>
  );
}

/** What a board shows without rows: placeholders while loading, the failure with "Retry", else `empty`. */
export function NoRows({
  status,
  onRetry,
  empty,
}: {
  status: 'loading' | 'ready' | 'error';
  onRetry: () => void;
  empty: string;
}) {
  const { t } = useTranslation();
  if (status === 'loading')
    return (
      <>
        {Array.from({ length: PLACEHOLDER_ROWS }, (_, i) => (
          <div key={i} className="zv-crypto-placeholder" data-testid="crypto-placeholder" />
        ))}
      </>
    );
  if (status === 'error')
    return (
      <p className="zv-crypto-note">
        {t('crypto.failed')}
        <button type="button" onClick={onRetry}>
          {t('crypto.retry')}
        </button>
      </p>
    );
  return <p className="zv-crypto-note">{empty}</p>;
}

/** A board: its toolbar, its banner and its rows; `boardRef` measures it for `compact`. */
export function CryptoBoardFrame({
  boardRef,
  compact,
  testId,
  value,
  onRefresh,
  refreshing,
  banner,
  bodyStyle,
  children,
}: {
  boardRef: RefObject<HTMLDivElement | null>;
  compact: boolean;
  testId: string;
  value: CryptoWindowFilter;
  onRefresh: () => void;
  refreshing: boolean;
  banner: ReactNode;
  bodyStyle?: CSSProperties | undefined;
  children: ReactNode;
}) {
  return (
    <div ref={boardRef} className={`zv-crypto-board${compact ? ' zv-crypto-compact' : ''}`} data-testid={testId}>
      <CryptoBoardToolbar value={value} onRefresh={onRefresh} refreshing={refreshing} />
      {banner}
      <div className="zv-crypto-rows" style={bodyStyle} data-testid="crypto-rows">
        {children}
      </div>
    </div>
  );
}
