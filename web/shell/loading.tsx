import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { Logo } from './logo';
import { TITLE_BAR_HEIGHT } from './roles';
import { requiredContext } from './required-context';

export interface LoadingState {
  loading: boolean;
  cover: boolean;
  text: string;
}

export interface LoadingOptions {
  cover?: boolean;
  text?: string;
}

export interface LoadingValue {
  loading: LoadingState;
  startLoading: (options?: LoadingOptions) => void;
  stopLoading: () => void;
  /** Runs `work` after a zero-delay timer; the overlay stops when it settles. */
  loadingWrapper: <T>(work: () => T | Promise<T>, options?: LoadingOptions & { shouldLoad?: boolean }) => Promise<T>;
}

const IDLE: LoadingState = { loading: false, cover: false, text: '' };
export const MESSAGE_ROTATION_MS = 2500;

export const [LoadingContext, useLoading] = requiredContext<LoadingValue>(
  'LoadingContext',
  'useLoading must be used within a LoadingProvider',
);

export function LoadingProvider({ children }: { children?: ReactNode }) {
  const [loading, setLoading] = useState<LoadingState>(IDLE);
  const startLoading = useCallback((options: LoadingOptions = {}) => {
    setLoading({ loading: true, cover: options.cover ?? false, text: options.text ?? '' });
  }, []);
  const stopLoading = useCallback(() => setLoading(IDLE), []);
  const loadingWrapper = useCallback<LoadingValue['loadingWrapper']>(
    (work, options = {}) => {
      if (options.shouldLoad !== false) startLoading(options);
      return new Promise((resolve, reject) => {
        setTimeout(() => {
          try {
            Promise.resolve(work()).then(resolve, reject);
          } catch (err) {
            reject(err);
          }
        }, 0);
      }).finally(stopLoading) as Promise<never>;
    },
    [startLoading, stopLoading],
  );
  const value = useMemo(
    () => ({ loading, startLoading, stopLoading, loadingWrapper }),
    [loading, startLoading, stopLoading, loadingWrapper],
  );
  return <LoadingContext.Provider value={value}>{children}</LoadingContext.Provider>;
}

function pick(list: readonly string[], random: () => number): string {
  return list[Math.floor(random() * list.length)] ?? '';
}

function RotatingMessage({ random }: { random: () => number }) {
  const { t } = useTranslation();
  const next = useCallback(() => {
    const messages: unknown = t('loadingMessages', { returnObjects: true });
    const list = Array.isArray(messages) ? messages.filter((m): m is string => typeof m === 'string') : [];
    return pick(list, random);
  }, [t, random]);
  const [message, setMessage] = useState(next);
  useEffect(() => {
    const timer = setInterval(() => setMessage(next()), MESSAGE_ROTATION_MS);
    return () => clearInterval(timer);
  }, [next]);
  return <p data-testid="loading-line">{message}</p>;
}

// Above the page, below the title bar.
const below = { position: 'fixed', inset: 0, top: TITLE_BAR_HEIGHT, zIndex: 900 } as const;
const centred = { display: 'grid', placeItems: 'center', color: '#e7e5e4', textAlign: 'center' } as const;

export function LoadingOverlay({ random = Math.random }: { random?: () => number }) {
  const { loading } = useLoading();
  const { t } = useTranslation();
  if (!loading.loading) return null;
  if (loading.cover) {
    return (
      <div data-testid="loading-cover" style={{ ...below, ...centred, background: '#0c0a09' }}>
        <div>
          <Logo style={{ animation: 'zr-wiggle 1s ease-in-out infinite' }} />
          <h2>{t('shared.loading')}</h2>
          <p>{t('shared.loadingSeconds')}</p>
        </div>
      </div>
    );
  }
  return (
    <div data-testid="loading-overlay" style={{ ...below }}>
      <div style={{ ...below, background: '#000', opacity: 0.25 }} />
      <div style={{ ...below, ...centred }}>
        <div>
          <Logo style={{ animation: 'zr-spin 3s linear infinite' }} />
          <h2>{t('shared.loading')}</h2>
          {loading.text ? <p data-testid="loading-line">{loading.text}</p> : <RotatingMessage random={random} />}
        </div>
      </div>
    </div>
  );
}
