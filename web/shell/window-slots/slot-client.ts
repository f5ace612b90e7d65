// The page's calls of the back end's window-slot commands. None of them ever
// throws or stops a window from opening: a failed or refused command reads
// as a no (false, or no slot), and in the browser build none is sent at all.

import { invoke as nativeInvoke, windowControls } from '../native';
import { isBrowserBuild } from '../roles';
import { readLegacyPlaces as readStoredLegacyPlaces } from './legacy-places';
import type { SlotPlace } from './place-planner';

/** A claimed slot with its remembered places (objects only) and the stored layout keys. */
export interface SlotClaim {
  slot: number;
  places: SlotPlace[];
  layouts: string[];
}

export interface SlotClientDeps {
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
  browserBuild: boolean;
  /** Slot number to places, from web storage. */
  readLegacyPlaces: () => Record<string, unknown[]>;
  /** Shows a window unless it is visible already; true when it showed it. */
  showIfHidden: (label: string) => Promise<boolean>;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The claim answer in the page's form; null unless its slot is a whole number of at least 1. */
export function slotClaimOf(answer: unknown): SlotClaim | null {
  if (!isObject(answer)) return null;
  const { slot, places, layouts } = answer;
  if (typeof slot !== 'number' || !Number.isInteger(slot) || slot < 1) return null;
  return {
    slot,
    places: Array.isArray(places) ? (places.filter(isObject) as unknown as SlotPlace[]) : [],
    layouts: Array.isArray(layouts) ? layouts.filter((l): l is string => typeof l === 'string' && l !== '') : [],
  };
}

export function createSlotClient(deps: SlotClientDeps) {
  async function call(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    if (deps.browserBuild) return undefined;
    try {
      return await deps.invoke(cmd, args);
    } catch {
      return undefined;
    }
  }
  const yes = async (cmd: string, args: Record<string, unknown>) => (await call(cmd, args)) === true;

  let importRequested = false;
  let legacyImport: Promise<boolean> | null = null;

  /** Sends the places kept in web storage once; a failed import is forgotten so the next claim tries again. */
  function importLegacyPlaces(): Promise<boolean> {
    if (deps.browserBuild) return Promise.resolve(false);
    importRequested = true;
    if (legacyImport) return legacyImport;
    const started = (async () => {
      try {
        return (await deps.invoke('window_slot_import', { places: deps.readLegacyPlaces() })) === true;
      } catch {
        return null;
      }
    })();
    legacyImport = started.then((imported) => {
      if (imported !== null) return imported;
      legacyImport = null;
      return false;
    });
    return legacyImport;
  }

  async function claimWindowSlot(label: string, inheritFrom: string | null = null): Promise<SlotClaim | null> {
    if (deps.browserBuild) return null;
    // A claim made before the import landed would miss the imported places.
    if (importRequested) await importLegacyPlaces();
    return slotClaimOf(await call('window_slot_claim', { label, inheritFrom }));
  }

  async function revealWindow(label: string): Promise<boolean> {
    if (deps.browserBuild) return false;
    let answer: unknown;
    try {
      answer = await deps.invoke('window_slot_reveal', { label });
    } catch {
      // The back end could not show it: show it here rather than leave it hidden.
      try {
        return await deps.showIfHidden(label);
      } catch {
        return false;
      }
    }
    return answer === true;
  }

  return {
    importLegacyPlaces,
    claimWindowSlot,
    revealWindow,
    sendSlotHint: (label: string, panelLogical: number, collapsed: boolean) =>
      yes('window_slot_hint', { label, panelLogical: finite(panelLogical) ? Math.max(0, panelLogical) : 0, collapsed }),
    recordSlotPlace: (label: string, placed = false) =>
      yes('window_slot_record', placed ? { label, placed: true } : { label }),
    releaseSlot: (label: string) => yes('window_slot_release', { label }),
    markSlotUnopened: (label: string) => yes('window_slot_unopened', { label }),
    markSlotOpening: (label: string) => yes('window_slot_opening', { label }),
    moveFromOpener: (label: string, x: number, y: number) =>
      finite(x) && finite(y) ? yes('window_slot_opener_move', { label, x, y }) : Promise.resolve(false),
    markSlotPlacing: (label: string) => yes('window_slot_placing', { label }),
    awaitWindowShown: (label: string, timeoutMs: number) =>
      yes('window_slot_await_shown', { label, timeoutMs: finite(timeoutMs) ? Math.max(0, Math.round(timeoutMs)) : 0 }),
    beginSlotSorting: (label: string) => yes('window_slot_sorting', { label, begin: true }),
    endSlotSorting: (label: string) => yes('window_slot_sorting', { label, begin: false }),
  };
}

export type SlotClient = ReturnType<typeof createSlotClient>;

const pageClient = createSlotClient({
  invoke: (cmd, args) => nativeInvoke(cmd, args),
  browserBuild: isBrowserBuild,
  readLegacyPlaces: () => readStoredLegacyPlaces(),
  showIfHidden: async (label) => {
    const controls = windowControls(label);
    if (await controls.isVisible()) return false;
    await controls.show();
    return true;
  },
});

export const {
  importLegacyPlaces,
  claimWindowSlot,
  revealWindow,
  sendSlotHint,
  recordSlotPlace,
  releaseSlot,
  markSlotUnopened,
  markSlotOpening,
  moveFromOpener,
  markSlotPlacing,
  awaitWindowShown,
  beginSlotSorting,
  endSlotSorting,
} = pageClient;
