// Lines of stream data made in this page (REST snapshots, placements shown
// at once) go through the back end, which hands them to every window's
// stream intake like any line from the exchange.

import { invoke } from '../shell/native';

export const STREAM_DATA_COMMAND = 'emit_ridivedaza_stream_data';

export interface StreamDataResult {
  emitted: boolean;
  error?: unknown;
}

/** Sends "\r\n"-terminated JSON lines; an empty payload is never sent. */
export async function emitStreamData(payload: string): Promise<StreamDataResult> {
  if (typeof payload !== 'string' || payload === '') return { emitted: false, error: 'empty payload' };
  try {
    await invoke(STREAM_DATA_COMMAND, { payload });
    return { emitted: true };
  } catch (error) {
    return { emitted: false, error };
  }
}

/**
 * Made-up stream text for every window: a non-blank `payload` (CR LF added
 * when missing), else the truthy `messages` as JSON lines. Never rejects.
 */
export async function emitSyntheticStream({
  payload,
  messages,
}: { payload?: unknown; messages?: readonly unknown[] } = {}): Promise<StreamDataResult> {
  let text = '';
  if (typeof payload === 'string' && payload.trim() !== '')
    text = payload.endsWith('\r\n') ? payload : `${payload}\r\n`;
  else if (Array.isArray(messages)) {
    const lines = messages.filter(Boolean).map((message) => JSON.stringify(message));
    if (lines.length > 0) text = `${lines.join('\r\n')}\r\n`;
  }
  if (text === '') return { emitted: false };
  return emitStreamData(text);
}

type PageStreamListener = (text: string) => void;

const pageStreamListeners = new Set<PageStreamListener>();

/**
 * Stream text made in this page and meant for this page's intake only (the
 * in-page market socket's lines): listened to, not sent through the back end.
 */
export function onPageStreamText(listener: unknown): () => void {
  if (typeof listener !== 'function') return () => {};
  const entry: PageStreamListener = (text) => (listener as PageStreamListener)(text);
  pageStreamListeners.add(entry);
  return () => pageStreamListeners.delete(entry);
}

export function emitPageStreamText(text: string): void {
  if (typeof text !== 'string' || text === '') return;
  for (const listener of [...pageStreamListeners]) {
    try {
      listener(text);
    } catch {
      // one listener's fault must not keep the text from the others
    }
  }
}
