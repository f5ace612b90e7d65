// The back end's custom sound commands, and the message each failure shows.

import { CustomSoundError, customSoundKey, type CustomSoundMessage } from './keys';

export interface CustomSound {
  id: string;
  name: string;
  ext: string;
  mime: string;
  bytes: number;
  added_at: string | number;
  key: string;
}

export type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

const BACK_END_CODES: Readonly<Record<string, CustomSoundMessage>> = Object.freeze({
  empty_file: 'errorEmpty',
  too_large: 'errorSize',
  unsupported_format: 'errorType',
  too_many: 'errorLimit',
  write_failed: 'errorStorage',
  no_storage_dir: 'errorStorage',
  lock_poisoned: 'errorInternal',
  bad_id: 'errorInternal',
  restricted_window: 'errorUnavailable',
});

/** The back end rejects with its code as text; anything else is read for one as well. */
function codeOf(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (typeof reason === 'object' && reason !== null) {
    const { code, message } = reason as { code?: unknown; message?: unknown };
    if (typeof code === 'string') return code;
    if (typeof message === 'string') return message;
  }
  return '';
}

export const messageOfBackEndError = (reason: unknown): CustomSoundMessage =>
  Object.hasOwn(BACK_END_CODES, codeOf(reason)) ? BACK_END_CODES[codeOf(reason)]! : 'errorStorage';

const rejected = (reason: unknown): never => {
  throw new CustomSoundError(messageOfBackEndError(reason));
};

const withKey = (meta: Omit<CustomSound, 'key'>): CustomSound => ({ ...meta, key: customSoundKey(meta.id, meta.ext) });

const isListed = (entry: unknown): entry is Omit<CustomSound, 'key'> =>
  typeof entry === 'object' &&
  entry !== null &&
  typeof (entry as { id?: unknown }).id === 'string' &&
  typeof (entry as { ext?: unknown }).ext === 'string';

export function customSoundClient(invoke: Invoke) {
  return Object.freeze({
    async add(name: string, bytes: Uint8Array): Promise<CustomSound> {
      const reply = await invoke('custom_sound_put', { name, bytes: Array.from(bytes) }).catch(rejected);
      if (!isListed(reply)) throw new CustomSoundError('errorUnavailable');
      return withKey(reply);
    },
    async list(): Promise<CustomSound[]> {
      try {
        const reply = await invoke('custom_sound_list');
        return Array.isArray(reply) ? reply.filter(isListed).map(withKey) : [];
      } catch {
        return [];
      }
    },
    async remove(id: string): Promise<void> {
      await invoke('custom_sound_delete', { id }).catch(rejected);
    },
  });
}

export type CustomSoundClient = ReturnType<typeof customSoundClient>;
