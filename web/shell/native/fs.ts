// Files in the application's own folder, through the back end's fs plugin.
// Paths are absolute inside that folder, or relative with baseDir.

import { invoke } from './core';
import { fromBase64, toBase64 } from './http';

export interface FsOptions {
  baseDir?: 'AppLocalData';
}

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

const withBase = (path: string, options?: FsOptions) => ({ path, baseDir: options?.baseDir ?? null });

export const fsPlugin = {
  exists: (path: string, options?: FsOptions) => invoke<boolean>('plugin:fs|exists', withBase(path, options)),
  readTextFile: (path: string, options?: FsOptions) =>
    invoke<string>('plugin:fs|read_text_file', withBase(path, options)),
  readFile: async (path: string, options?: FsOptions) =>
    fromBase64(await invoke<string>('plugin:fs|read_file', withBase(path, options))),
  /** Replaces the whole file at once (written beside it, then renamed). */
  writeTextFile: (path: string, data: string, options?: FsOptions) =>
    invoke<void>('plugin:fs|write_text_file', { ...withBase(path, options), data }),
  writeFile: (path: string, data: Uint8Array, options?: FsOptions) =>
    invoke<void>('plugin:fs|write_file', { ...withBase(path, options), dataBase64: toBase64(data) }),
  mkdir: (path: string, options?: FsOptions & { recursive?: boolean }) =>
    invoke<void>('plugin:fs|mkdir', { ...withBase(path, options), recursive: options?.recursive ?? false }),
  remove: (path: string, options?: FsOptions) => invoke<void>('plugin:fs|remove', withBase(path, options)),
  readDir: (path: string, options?: FsOptions) => invoke<DirEntry[]>('plugin:fs|read_dir', withBase(path, options)),
};
