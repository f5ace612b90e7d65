// The built-in sounds, the events that sound, and how a stored sound value
// becomes an address a player can load.

import { customSoundFileOf, isCustomSoundKey } from '../custom-sounds/keys';

export interface SoundChoice {
  value: string;
  label: string;
}

/** Default (no file) first, then the built-in sounds in the picker's order. */
export const SOUND_CATALOGUE: readonly SoundChoice[] = Object.freeze([
  { value: '', label: 'Default' },
  { value: 'chime', label: 'Chime' },
  { value: 'ding', label: 'Ding' },
  { value: 'ding-dong', label: 'Ding-dong' },
  { value: 'marimba', label: 'Marimba' },
  { value: 'pop', label: 'Pop' },
  { value: 'alert', label: 'Alert' },
  { value: 'coin', label: 'Coin' },
  { value: 'cash-register', label: 'Cash register' },
  { value: 'bet-matched', label: 'Bet matched' },
  { value: 'bet-placed', label: 'Bet placed' },
  { value: 'market-live', label: 'Market live' },
  { value: 'market-suspended', label: 'Market suspended' },
  { value: 'market-closed', label: 'Market closed' },
  { value: 'cancel-1', label: 'Cancel 1' },
  { value: 'cancel-2', label: 'Cancel 2' },
  { value: 'cancel-3', label: 'Cancel 3' },
  { value: 'cancel-4', label: 'Cancel 4' },
]);

export const BUILT_IN_SOUNDS = SOUND_CATALOGUE.slice(1);

// The files are part of the page's bundle; the names are the sound values.
const ASSETS = import.meta.glob<string>('../../assets/sounds/*.{wav,mp3}', {
  eager: true,
  query: '?url',
  import: 'default',
});

const assetUrls = new Map<string, string>(
  Object.entries(ASSETS).map(([path, url]) => [path.replace(/^.*\//, '').replace(/\.(wav|mp3)$/, ''), url]),
);

/** The asset address of a built-in sound, or "" for a value that is none. */
export const builtInSoundUrl = (value: string): string =>
  BUILT_IN_SOUNDS.some((sound) => sound.value === value) ? (assetUrls.get(value) ?? '') : '';

// Our bridge has no file-address conversion for the sound scheme, so the
// page builds the address itself.
const CUSTOM_SOUND_BASE = 'zvsound://localhost/';

/** The address a settings sound value plays from; "" for Default and for anything unknown. */
export function soundUrlOf(value: unknown): string {
  if (typeof value !== 'string' || value === '') return '';
  if (isCustomSoundKey(value)) {
    const file = customSoundFileOf(value);
    return file ? CUSTOM_SOUND_BASE + file : '';
  }
  return builtInSoundUrl(value);
}

export type SoundOperation =
  | 'marketSuspended'
  | 'marketGoesLive'
  | 'marketCloses'
  | 'beforeMarketGoesLive'
  | 'betIsPlaced'
  | 'betIsMatched'
  | 'betIsPartiallyMatched'
  | 'betIsCancelled';

/** Each settings event, the service operation that plays it and the operation's own sound. */
export const SOUND_EVENTS = Object.freeze({
  onMarketSuspended: { operation: 'marketSuspended', sound: 'market-suspended', rate: 1 },
  onMarketLive: { operation: 'marketGoesLive', sound: 'market-live', rate: 1 },
  onMarketClosed: { operation: 'marketCloses', sound: 'market-closed', rate: 1 },
  onBeforeMarketLive: { operation: 'beforeMarketGoesLive', sound: 'market-live', rate: 1 },
  onBetPlaced: { operation: 'betIsPlaced', sound: 'bet-placed', rate: 1 },
  onBetMatched: { operation: 'betIsMatched', sound: 'bet-matched', rate: 1 },
  onBetPartiallyMatched: { operation: 'betIsPartiallyMatched', sound: 'bet-matched', rate: 1.5 },
  onBetCancelled: { operation: 'betIsCancelled', sound: 'cancel-1', rate: 1 },
} satisfies Record<string, { operation: SoundOperation; sound: string; rate: number }>);

export type SoundEvent = keyof typeof SOUND_EVENTS;

export const SOUND_EVENT_NAMES = Object.keys(SOUND_EVENTS) as SoundEvent[];

/** The rows of the settings window's sounds tab, in order. */
export const SOUND_TAB_EVENTS: readonly SoundEvent[] = [
  'onMarketSuspended',
  'onMarketLive',
  'onMarketClosed',
  'onBetMatched',
  'onBetPartiallyMatched',
  'onBetPlaced',
  'onBetCancelled',
];
