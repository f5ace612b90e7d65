// How settings name a user's own sound, and the errors its checks and calls
// end in. The message ids are the text keys under "settings.customSounds.".

export const CUSTOM_SOUND_PREFIX = 'custom:';
export const CUSTOM_SOUND_EXTENSIONS = ['mp3', 'wav', 'm4a', 'flac'] as const;
export type CustomSoundExtension = (typeof CUSTOM_SOUND_EXTENSIONS)[number];

/** The file name a key refers to, when it is a well-formed one: id, ".", extension. */
const FILE_NAME = /^[0-9a-f]{16}\.(mp3|wav|m4a|flac)$/;

export const customSoundKey = (id: string, ext: string): string => `${CUSTOM_SOUND_PREFIX}${id}.${ext}`;

export const isCustomSoundKey = (value: unknown): value is string =>
  typeof value === 'string' && value.startsWith(CUSTOM_SOUND_PREFIX);

/** The stored file a key names, or null for a key whose remainder is not an id and a known extension. */
export function customSoundFileOf(key: string): string | null {
  const file = key.slice(CUSTOM_SOUND_PREFIX.length);
  return FILE_NAME.test(file) ? file : null;
}

export const CUSTOM_SOUND_MESSAGES = [
  'errorNoFile',
  'errorUnavailable',
  'errorType',
  'errorEmpty',
  'errorSize',
  'errorDuration',
  'errorDecode',
  'errorLimit',
  'errorStorage',
  'errorInternal',
  'errorRemove',
] as const;
export type CustomSoundMessage = (typeof CUSTOM_SOUND_MESSAGES)[number];

export type CustomSoundErrorDetails = { size: number; limit: number } | { duration: number; limit: number };

export class CustomSoundError extends Error {
  readonly code: CustomSoundMessage;
  readonly details: CustomSoundErrorDetails | undefined;

  constructor(code: CustomSoundMessage, details?: CustomSoundErrorDetails) {
    super(code);
    this.name = 'CustomSoundError';
    this.code = code;
    this.details = details;
  }
}

/** The text key a failure shows; anything that is not one of ours reads as a storage failure. */
export function customSoundMessageKey(error: unknown): string {
  const code = error instanceof CustomSoundError ? error.code : 'errorStorage';
  return `settings.customSounds.${(CUSTOM_SOUND_MESSAGES as readonly string[]).includes(code) ? code : 'errorStorage'}`;
}
