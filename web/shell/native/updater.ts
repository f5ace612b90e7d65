// The updater plugin's page side: a check answers an update object or null;
// the object downloads with progress, installs once verified, and is released
// when the page no longer needs it.

import { invoke, listen } from './core';

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  /** The feed's answer as it came. */
  rawJson: Record<string, unknown>;
}

export interface Update extends UpdateInfo {
  download(onEvent?: (event: DownloadEvent) => void): Promise<void>;
  install(): Promise<void>;
  /** Releases the back end's object; a download waiting for install is deleted. */
  close(): Promise<void>;
}

interface Handle extends UpdateInfo {
  rid: number;
}

let downloads = 0;

function updateOf(handle: Handle): Update {
  const { rid, ...info } = handle;
  return {
    ...info,
    async download(onEvent) {
      downloads += 1;
      const event = `updater://download/${rid}/${downloads}`;
      const unlisten = await listen<DownloadEvent>(event, (message) => onEvent?.(message.payload));
      try {
        await invoke<void>('plugin:updater|download', { rid, event });
      } finally {
        unlisten();
      }
    },
    install: () => invoke<void>('plugin:updater|install', { rid }),
    close: () => invoke<void>('plugin:resources|close', { rid }),
  };
}

/** Asks the configured feed; null when no release is offered to this build. */
export async function checkForUpdate(): Promise<Update | null> {
  const handle = await invoke<Handle | null>('plugin:updater|check');
  return handle ? updateOf(handle) : null;
}
