// Which settings event sounds, and when: the gates every event sound passes,
// and the market actions that sound.

import { SOUND_EVENTS, soundUrlOf, type SoundEvent } from './catalogue';

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

export interface EventSoundInput {
  event: string;
  settings: unknown;
  soundService: unknown;
}

/** Plays the event's sound when sounds are on and the event is; true when one was started. */
export function playEventSound({ event, settings, soundService }: EventSoundInput): boolean {
  const sound = isObject(settings) ? settings.sound : undefined;
  if (!isObject(sound) || !sound.active) return false;
  const entry = sound[event];
  if (!isObject(entry) || !entry.on) return false;
  const operationName = Object.hasOwn(SOUND_EVENTS, event) ? SOUND_EVENTS[event as SoundEvent].operation : undefined;
  const operation = operationName && isObject(soundService) ? soundService[operationName] : undefined;
  if (typeof operation !== 'function') return false;
  (operation as (url: string, volume: unknown) => void).call(soundService, soundUrlOf(entry.sound), entry.volume);
  return true;
}

/** The market actions that sound and their events. */
export const ACTION_EVENTS: Readonly<Record<string, SoundEvent>> = Object.freeze({
  bet_matched: 'onBetMatched',
  bet_partially_matched: 'onBetPartiallyMatched',
  market_became_live: 'onMarketLive',
  market_became_closed: 'onMarketClosed',
  market_became_suspended: 'onMarketSuspended',
});

const typeOf = (action: unknown): unknown => (isObject(action) ? action.type : undefined);
const runnerOf = (action: unknown): string => {
  const id = isObject(action) ? action.selectionId : undefined;
  return id === undefined || id === null ? '' : String(id);
};

/**
 * A runner's full fill says all a partial fill of it would, and one partial
 * fill per runner is enough in a batch. Order is kept.
 */
export function keepAudibleActions(actions: readonly unknown[]): unknown[] {
  const filled = new Set(actions.filter((a) => typeOf(a) === 'bet_matched').map(runnerOf));
  const partlyFilled = new Set<string>();
  return actions.filter((action) => {
    if (typeOf(action) !== 'bet_partially_matched') return true;
    const runner = runnerOf(action);
    if (filled.has(runner) || partlyFilled.has(runner)) return false;
    partlyFilled.add(runner);
    return true;
  });
}
