// The checks a chosen sound file passes before it is sent, cheapest first:
// nothing is decoded before the size is known to be small.

import { CUSTOM_SOUND_EXTENSIONS, CustomSoundError } from './keys';

export const MAX_SOUND_BYTES = 512 * 1024;
export const MAX_SOUND_SECONDS = 8;
export const SOUND_FILE_ACCEPT = '.mp3,.wav,.m4a,.flac,audio/mpeg,audio/wav,audio/mp4,audio/flac';

/** What the page offers to measure a file; a missing one skips its check. */
export interface SoundMeasures {
  /** The duration a media element reads from the file's metadata, or null when unknown. */
  metadataDuration: ((file: Blob) => Promise<number | null>) | null;
  /** The duration of the decoded bytes; rejects when they do not decode. */
  decodedDuration: ((bytes: ArrayBuffer) => Promise<number>) | null;
}

const extensionOf = (name: string): string => {
  const at = name.lastIndexOf('.');
  return at < 0 ? '' : name.slice(at + 1).toLowerCase();
};

/** The file's bytes; an engine without `Blob.arrayBuffer` reads them through a file reader. */
function readBytes(file: Blob): Promise<ArrayBuffer> {
  if (typeof file.arrayBuffer === 'function') return file.arrayBuffer();
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error ?? new Error('unreadable file'));
    reader.readAsArrayBuffer(file);
  });
}

const checkDuration = (duration: number | null) => {
  if (duration !== null && Number.isFinite(duration) && duration > MAX_SOUND_SECONDS)
    throw new CustomSoundError('errorDuration', { duration, limit: MAX_SOUND_SECONDS });
};

export async function validateAndUploadSound<T>(
  file: File | null | undefined,
  upload: (name: string, bytes: Uint8Array) => Promise<T>,
  measures: SoundMeasures = pageSoundMeasures(),
): Promise<T> {
  if (!file) throw new CustomSoundError('errorNoFile');
  if (!(CUSTOM_SOUND_EXTENSIONS as readonly string[]).includes(extensionOf(file.name)))
    throw new CustomSoundError('errorType');
  if (file.size === 0) throw new CustomSoundError('errorEmpty');
  if (file.size > MAX_SOUND_BYTES) throw new CustomSoundError('errorSize', { size: file.size, limit: MAX_SOUND_BYTES });
  if (measures.metadataDuration) checkDuration(await measures.metadataDuration(file).catch(() => null));
  const bytes = await readBytes(file);
  if (measures.decodedDuration) {
    let decoded: number;
    try {
      // The decoder may take the buffer over: it gets a copy.
      decoded = await measures.decodedDuration(bytes.slice(0));
    } catch {
      throw new CustomSoundError('errorDecode');
    }
    checkDuration(decoded);
  }
  return upload(file.name, new Uint8Array(bytes));
}

// A media element that never answers must not hold the add button forever.
const METADATA_PATIENCE_MS = 10_000;

function readMetadataDuration(file: Blob): Promise<number | null> {
  const audio = document.createElement('audio');
  const address = URL.createObjectURL(file);
  return new Promise<number | null>((resolve) => {
    const timer = setTimeout(() => resolve(null), METADATA_PATIENCE_MS);
    const done = (value: number | null) => {
      clearTimeout(timer);
      resolve(value);
    };
    audio.preload = 'metadata';
    audio.addEventListener('loadedmetadata', () => done(Number.isFinite(audio.duration) ? audio.duration : null));
    audio.addEventListener('error', () => done(null));
    audio.src = address;
  }).finally(() => {
    audio.removeAttribute('src');
    audio.load?.();
    URL.revokeObjectURL(address);
  });
}

type AudioContextClass = new () => {
  decodeAudioData(bytes: ArrayBuffer): Promise<{ duration: number }>;
  close(): Promise<void>;
};

async function decodeDuration(Context: AudioContextClass, bytes: ArrayBuffer): Promise<number> {
  const context = new Context();
  try {
    return (await context.decodeAudioData(bytes)).duration;
  } finally {
    context.close().catch(() => {});
  }
}

/** The page's own media element and audio decoder, where it has them. */
export function pageSoundMeasures(): SoundMeasures {
  const page = globalThis as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass };
  const Context = page.AudioContext ?? page.webkitAudioContext;
  const mediaElements = typeof document !== 'undefined' && typeof URL.createObjectURL === 'function';
  return {
    metadataDuration: mediaElements ? readMetadataDuration : null,
    decodedDuration: Context ? (bytes) => decodeDuration(Context, bytes) : null,
  };
}
