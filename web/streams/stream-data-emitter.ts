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

type PageStreamListener = (text: string) => void;
const pageListeners: PageStreamListener[] = [];

/** In-page stream text (the page socket, optimistic order lines) for this window's intake. */
export function onPageStreamText(listener: unknown): () => void {
  if (typeof listener !== 'function') return () => undefined;
  const entry = listener as PageStreamListener;
  pageListeners.push(entry);
  return () => {
    const at = pageListeners.indexOf(entry);
    if (at >= 0) pageListeners.splice(at, 1);
  };
}

export function emitPageStreamText(text: unknown): void {
  if (typeof text !== 'string' || text === '') return;
  for (const listener of [...pageListeners]) {
    try {
      listener(text);
    } catch {
      /* one listener's fault is its own */
    }
  }
}
