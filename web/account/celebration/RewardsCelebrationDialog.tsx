// The sign-in celebration: the reward payments new since the last one and a
// higher taker tier, over the whole window. Motion is left out entirely when
// the user asks for reduced motion.

import { useEffect, useId, useMemo, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { FiAward, FiX } from 'react-icons/fi';

import { TIERS } from '../../session/fees/tiers';
import { shortDate, type CelebrationRewards, type TierUp } from './decide';
import './celebration.css';

export const CONFETTI_MS = 1_100;
export const COUNT_UP_MS = 700;
export const MAX_ROWS = 5;

type Role = 'accent' | 'warning' | 'info' | 'positive' | 'scoreboard' | 'accent-text';
// Left (% of the card), delay (ms), drift (px), spin (degrees), colour.
const CONFETTI: readonly (readonly [number, number, number, number, Role])[] = [
  [4, 0, 14, 420, 'accent'],
  [10, 140, -10, -300, 'warning'],
  [17, 60, 18, 520, 'info'],
  [23, 220, -16, 360, 'positive'],
  [30, 20, 8, -480, 'scoreboard'],
  [36, 180, -6, 300, 'accent-text'],
  [43, 90, 20, 540, 'warning'],
  [49, 260, -14, -360, 'info'],
  [55, 40, 12, 420, 'positive'],
  [62, 200, -20, -540, 'accent'],
  [68, 110, 6, 300, 'scoreboard'],
  [74, 240, -8, 480, 'accent-text'],
  [80, 30, 16, -420, 'warning'],
  [86, 160, -12, 360, 'info'],
  [91, 80, 10, -300, 'positive'],
  [96, 280, -18, 520, 'accent'],
];

const TYPE_KEYS: Record<string, string> = {
  MAKER_REBATE: 'celebration.types.makerRebate',
  TAKER_REBATE: 'celebration.types.takerRebate',
  REWARD: 'celebration.types.reward',
  REFERRAL_REWARD: 'celebration.types.referralReward',
};

function prefersReducedMotion(): boolean {
  try {
    return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  } catch {
    return false;
  }
}

const dollars = (value: number) =>
  `$${new Intl.NumberFormat(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(value)}`;

/** The amount counting up from 0 along an ease-out cubic; at once without animation frames. */
function useCountUp(target: number, animate: boolean): number {
  const canAnimate = animate && typeof requestAnimationFrame === 'function';
  const [shown, setShown] = useState(canAnimate ? 0 : target);
  useEffect(() => {
    if (!canAnimate) {
      setShown(target);
      return;
    }
    let frame = 0;
    let start: number | null = null;
    const step = (time: number) => {
      start ??= time;
      const p = Math.min(1, (time - start) / COUNT_UP_MS);
      setShown(p >= 1 ? target : target * (1 - (1 - p) ** 3));
      if (p < 1) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [target, canAnimate]);
  return shown;
}

export function RewardsCelebrationDialog({
  rewards,
  tierUp,
  onOpen,
  onClose,
}: {
  rewards: CelebrationRewards | null;
  tierUp: TierUp | null;
  onOpen: () => void;
  onClose: () => void;
}) {
  const { t, i18n } = useTranslation();
  const titleId = useId();
  const [reduced] = useState(prefersReducedMotion);
  const [confetti, setConfetti] = useState(!reduced);
  useEffect(() => {
    if (!confetti) return;
    const id = setTimeout(() => setConfetti(false), CONFETTI_MS);
    return () => clearTimeout(id);
  }, [confetti]);
  const amount = useCountUp(rewards?.amount ?? 0, !reduced);
  const language = i18n.language ?? 'en';
  const rows = useMemo(() => rewards?.payments.slice(0, MAX_ROWS) ?? [], [rewards]);
  const fromName = tierUp ? TIERS[tierUp.from]?.name : undefined;

  return (
    <div className={`zv-cel${reduced ? ' zv-cel--still' : ''}`} data-testid="celebration">
      <div className="zv-cel__backdrop" onClick={onClose} aria-hidden="true" />
      <div className="zv-cel__card" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        {confetti && (
          <div className="zv-cel__confetti" aria-hidden="true" data-testid="celebration-confetti">
            {CONFETTI.map(([left, delay, drift, spin, role], i) => (
              <span
                key={i}
                className={`zv-cel__piece zv-cel__piece--${role}`}
                style={
                  {
                    left: `${left}%`,
                    animationDelay: `${delay}ms`,
                    '--zv-drift': `${drift}px`,
                    '--zv-spin': `${spin}deg`,
                  } as CSSProperties
                }
              />
            ))}
          </div>
        )}
        <button type="button" className="zv-cel__x" aria-label={t('celebration.close')} onClick={onClose}>
          <FiX aria-hidden="true" />
        </button>
        <div className="zv-cel__head">
          <span className="zv-cel__badge" aria-hidden="true">
            <FiAward />
          </span>
          <h2 id={titleId} className="zv-cel__title">
            {t('celebration.title')}
          </h2>
          {rewards && (
            <p className="zv-cel__since">{t('celebration.newSince', { date: shortDate(rewards.since, language) })}</p>
          )}
        </div>
        {rewards && (
          <div className="zv-cel__rewards">
            <div className="zv-cel__amount" data-testid="celebration-amount">
              {dollars(amount)}
            </div>
            <div className="zv-cel__total" data-testid="celebration-count">
              {t('celebration.total')} ·{' '}
              {rewards.count === 1
                ? t('celebration.paymentsOne')
                : t('celebration.paymentsMany', { count: rewards.count })}
            </div>
            <ul className="zv-cel__rows">
              {rows.map((p, i) => (
                <li
                  key={`${p.timestamp}-${i}`}
                  className="zv-cel__row"
                  data-testid="celebration-row"
                  style={reduced ? undefined : { animationDelay: `${180 + 60 * i}ms` }}
                >
                  <span>{shortDate(p.timestamp, language, { weekday: true })}</span>
                  <span>{t(TYPE_KEYS[p.type] ?? 'celebration.types.reward')}</span>
                  <span className="zv-cel__row-amount">{dollars(p.amount)}</span>
                </li>
              ))}
            </ul>
            {rewards.payments.length > MAX_ROWS && (
              <p className="zv-cel__more" data-testid="celebration-more">
                {t('celebration.more', { count: rewards.payments.length - MAX_ROWS })}
              </p>
            )}
          </div>
        )}
        {tierUp && (
          <div className="zv-cel__tier" data-testid="celebration-tier">
            <p>
              {fromName !== undefined
                ? t('celebration.tierChange', { from: fromName, to: tierUp.name })
                : t('celebration.tierNew', { to: tierUp.name })}
            </p>
            {tierUp.rebate > 0 && (
              <p className="zv-cel__tier-body">{t('celebration.tierBody', { rebate: tierUp.rebate })}</p>
            )}
          </div>
        )}
        <div className="zv-cel__foot">
          <button type="button" className="zv-cel__cta" onClick={onOpen} data-testid="celebration-cta">
            {t('celebration.cta')}
          </button>
          <button type="button" className="zv-cel__close" onClick={onClose}>
            {t('celebration.close')}
          </button>
        </div>
      </div>
    </div>
  );
}
