// The sound service: plays the event sounds and any sound file through the
// player library. The event operations play their own preloaded sound, or a
// chosen one that falls back to it when its file cannot be loaded.

import { SOUND_EVENTS, builtInSoundUrl, type SoundOperation } from './catalogue';

export interface PlayerOptions {
  src: string[];
  /** The web view's media element cannot read the app's own schemes: Web Audio fetches the bytes itself. */
  html5: false;
  preload: true;
  volume: number;
  rate?: number;
  format?: string[];
  onloaderror?: (soundId: number | null, error: unknown) => void;
}

export interface Player {
  play(): unknown;
  volume(level: number): unknown;
}

export type PlayerClass = new (options: PlayerOptions) => Player;

export type SoundService = Readonly<
  Record<SoundOperation, (url?: string, volume?: unknown) => void> & {
    play: (url: string, volume?: unknown, onLoadError?: () => void) => void;
  }
>;

export interface SoundServiceInput {
  soundLibrary: PlayerClass;
  /** Whether the page has Web Audio; without it a file is fetched and played from a blob address. */
  webAudio?: boolean;
  fetchFile?: (url: string) => Promise<Blob>;
}

export const DEFAULT_LEVEL = 0.15;

/** The player's level for a settings volume 0-100; a missing one plays at the default level. */
export function levelOf(volume: unknown): number {
  if (typeof volume !== 'number' || !Number.isFinite(volume)) return DEFAULT_LEVEL;
  return Math.min(1, Math.max(0, volume / 100));
}

const pageHasWebAudio = (): boolean =>
  typeof globalThis !== 'undefined' &&
  ('AudioContext' in globalThis || 'webkitAudioContext' in (globalThis as Record<string, unknown>));

const fetchBlob = async (url: string): Promise<Blob> => {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`sound ${response.status}`);
  return response.blob();
};

const extensionOf = (url: string): string => /\.([a-z0-9]+)(?:[?#].*)?$/i.exec(url)?.[1]?.toLowerCase() ?? '';

/**
 * Without Web Audio the library falls back to the media element, which reads
 * only page-loadable addresses: the bytes are fetched and played from a blob
 * address, with the format named since that address has no extension.
 */
function blobPlayer(Library: PlayerClass, options: PlayerOptions, fetchFile: (url: string) => Promise<Blob>): Player {
  let level = options.volume;
  let wanted = false;
  let player: Player | null = null;
  const url = options.src[0] ?? '';
  fetchFile(url).then(
    (blob) => {
      const format = extensionOf(url);
      player = new Library({
        ...options,
        src: [URL.createObjectURL(blob)],
        ...(format ? { format: [format] } : {}),
        volume: level,
      });
      if (wanted) player.play();
    },
    (error: unknown) => options.onloaderror?.(null, error),
  );
  return {
    play() {
      if (player) player.play();
      else wanted = true;
    },
    volume(next) {
      level = next;
      player?.volume(next);
    },
  };
}

export function makeSoundService({
  soundLibrary,
  webAudio = pageHasWebAudio(),
  fetchFile = fetchBlob,
}: SoundServiceInput): SoundService {
  const create = (options: PlayerOptions): Player =>
    webAudio ? new soundLibrary(options) : blobPlayer(soundLibrary, options, fetchFile);

  const cache = new Map<string, Player>();
  const errorCallbacks = new Map<string, () => void>();

  const start = (player: Player, volume: unknown) => {
    const level = levelOf(volume);
    if (level === 0) return;
    player.volume(level);
    player.play();
  };

  function play(url: string, volume?: unknown, onLoadError?: () => void): void {
    if (!url) return;
    let player = cache.get(url);
    if (!player) {
      player = create({
        src: [url],
        html5: false,
        preload: true,
        volume: DEFAULT_LEVEL,
        onloaderror: () => {
          cache.delete(url);
          const callback = errorCallbacks.get(url);
          errorCallbacks.delete(url);
          callback?.();
        },
      });
      cache.set(url, player);
    }
    if (onLoadError) errorCallbacks.set(url, onLoadError);
    else errorCallbacks.delete(url);
    start(player, volume);
  }

  const operations = {} as Record<SoundOperation, (url?: string, volume?: unknown) => void>;
  for (const { operation, sound, rate } of Object.values(SOUND_EVENTS)) {
    const ownUrl = builtInSoundUrl(sound);
    const fallback = create({
      src: [ownUrl],
      html5: false,
      preload: true,
      volume: DEFAULT_LEVEL,
      ...(rate !== 1 ? { rate } : {}),
    });
    operations[operation] = (url, volume) => {
      // A sped-up default is not the same sound as its file at normal speed.
      if (url && (url !== ownUrl || rate !== 1)) play(url, volume, () => start(fallback, volume));
      else start(fallback, volume);
    };
  }

  return Object.freeze({ play, ...operations });
}
