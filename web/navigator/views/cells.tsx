// The small cells the match rows and boxes are made of: scores, sets, sides
// with their crests, and the pill of prices.

import type { KeyboardEvent, MouseEvent } from 'react';

import type { MatchSide, SetScore } from '../lists/lines';
import { useCachedImage } from './cached-image';
import { FlashValue } from './FlashValue';
import { decimalOdds, IMAGE_SIZES, priceColour } from './formats';
import { pillColumns, pillWidth, type SizePreset } from './sizes';

export const SCOREBOARD = '#ffb80c';
export const SETS_AHEAD = '#ff5a6a';
export const LIVE_CLOCK = '#ff8a95';

export function ScoreCell({ own, theirs, z }: { own: number | null; theirs: number | null; z: SizePreset }) {
  if (own === null || theirs === null)
    return (
      <span className={`zv-score ${z.score}`} style={{ color: 'transparent' }}>
        -
      </span>
    );
  const ahead = own > theirs || (own === theirs && own > 0);
  return (
    <span className={`zv-score ${z.score}`} data-ahead={ahead ? 'true' : undefined}>
      <FlashValue value={own} flash="score" className={ahead ? 'zv-scoreboard' : 'zv-ink'} />
    </span>
  );
}

export function setsWon(side: MatchSide | null | undefined): number | null {
  return side?.sets ? side.sets.filter((set) => set.won).length : null;
}

export function SetsWonCell({ won, theirs, z }: { won: number; theirs: number; z: SizePreset }) {
  const style = won > theirs ? { color: SETS_AHEAD, fontWeight: 700 } : { fontWeight: won === theirs ? 700 : 400 };
  return (
    <span className={`zv-sets-won ${z.clock}`} style={style}>
      <FlashValue value={won} flash="score" />
    </span>
  );
}

export function SetScores({
  sets,
  others,
  z,
}: {
  sets: readonly SetScore[] | null;
  others: readonly SetScore[] | null;
  z: SizePreset;
}) {
  if (!sets || sets.length === 0) return null;
  return (
    <span className={`zv-set-scores ${z.sets}`}>
      {sets.map((set, i) => {
        const other = others?.[i];
        const level = set.inPlay && other !== undefined && other.games === set.games;
        const className = set.won
          ? 'zv-accent zv-bold'
          : set.leads
            ? 'zv-scoreboard'
            : level
              ? 'zv-ink zv-bold'
              : 'zv-ink';
        return (
          <span
            key={i}
            data-set-won={set.won ? 'true' : undefined}
            data-set-leads={set.leads ? 'true' : undefined}
            className={className}
          >
            <FlashValue value={set.games} flash="score" />
          </span>
        );
      })}
    </span>
  );
}

/** A round country flag of the flag-icons set. */
export function FlagMark({ code, size = '1.05rem' }: { code: string | null | undefined; size?: string }) {
  if (!code) return null;
  return (
    <span
      className={`fi fis fi-${code.toLowerCase()} zv-flag`}
      style={{ width: size, height: size }}
      aria-hidden="true"
    />
  );
}

export function Crest({ src, className = '', round = false }: { src: unknown; className?: string; round?: boolean }) {
  const image = useCachedImage(src, IMAGE_SIZES.crest);
  if (!image.src) return <span className={`zv-crest zv-crest-empty ${className}`} aria-hidden="true" />;
  return (
    <img
      className={`zv-crest ${round ? 'zv-crest-round' : ''} ${className}`}
      src={image.src}
      alt=""
      aria-hidden="true"
      loading="lazy"
      onError={image.onError}
    />
  );
}

export function TeamSide({
  side,
  title,
  flag = false,
  z,
}: {
  side: MatchSide;
  title: string;
  flag?: boolean;
  z: SizePreset;
}) {
  return (
    <span className={`zv-side ${z.name_}`} title={title}>
      <Crest src={side.logo} className={flag ? z.flag : z.crest} round={flag} />
      <span className="zv-truncate">{side.name}</span>
    </span>
  );
}

export function PricePill({ prices, z }: { prices: Readonly<Record<string, number>>; z: SizePreset }) {
  const keys = ['1', 'X', '2'].filter((key) => key in prices);
  return (
    <span
      className={`zv-pill ${z.pillText}`}
      style={{ width: pillWidth(z, keys.length), gridTemplateColumns: pillColumns(keys.length) }}
    >
      {keys.map((key) => (
        <span key={key} className="zv-pill-price" data-price-key={key} style={{ color: priceColour(prices[key]) }}>
          <FlashValue value={decimalOdds(prices[key])} order={prices[key] ? 1 / (prices[key] as number) : NaN} />
        </span>
      ))}
    </span>
  );
}

/** Stops the click from reaching the card and runs the action; Enter and Space do the same. */
export function innerAction(action: () => void) {
  return {
    onClick: (e: MouseEvent) => {
      e.stopPropagation();
      e.preventDefault();
      action();
    },
    onKeyDown: (e: KeyboardEvent) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.stopPropagation();
      e.preventDefault();
      action();
    },
  };
}

export function MatchOddsButton({
  event,
  onOpen,
  z,
}: {
  event: unknown;
  onOpen: (event: unknown) => void;
  z: SizePreset;
}) {
  return (
    <span
      role="button"
      tabIndex={0}
      className={`zv-mo ${z.mo}`}
      aria-label="Open Match Odds"
      title="Open Match Odds"
      data-testid="open-match-odds"
      {...innerAction(() => onOpen(event))}
    >
      MO
    </span>
  );
}
