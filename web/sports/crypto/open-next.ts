// Moving a crypto window's market window on to the next window's market: the
// next market's window is focused when it is open already, else read and
// opened in this window's screen place; then this window closes without
// asking. The window and slot calls come in as arguments.

import { forcedMarketName, type CryptoCoin, type WindowId } from '../../navigator/crypto/catalogue';
import { firstMarketOf } from '../../navigator/crypto/up-down/events';
import { fieldsOf, textOf } from '../../streams/catalogue/read';
import type { NextWindow } from './window-events';

export const AWAIT_SHOWN_MS = 12_000;

export type OpenNextResult = 'focused' | 'opened' | null;
export type OpenNextStatus = 'idle' | 'opening' | 'opened' | 'missing' | 'failed';

export interface OpenNextMarketService {
  openMarketById?: (market: Record<string, unknown>, options?: Record<string, unknown>) => Promise<unknown>;
}

export interface OpenNextDeps {
  /** This window's label. */
  label: string;
  settings: unknown;
  marketService: OpenNextMarketService | null;
  focusMarketViewWindow: (market: unknown) => Promise<boolean>;
  openMarketViewWindow: (request: {
    settings: unknown;
    market: unknown;
    inheritSlotFrom: string;
  }) => Promise<{ label: string } | null>;
  windowExists: (label: string) => Promise<boolean>;
  recordWindowPlace: (label: string) => Promise<boolean>;
  holdSlotDecision: (label: string) => Promise<boolean>;
  releaseSlotDecision: (label: string) => Promise<boolean>;
  awaitWindowShown: (label: string, timeoutMs: number) => Promise<boolean>;
  releaseCloseGuard: () => void;
  closeThisWindow: () => Promise<unknown>;
  setStatus: (status: OpenNextStatus) => void;
}

export interface OpenNextInput {
  /** The next window's event when known; else it is looked up. */
  event: unknown;
  findNext: () => Promise<NextWindow>;
  coin: CryptoCoin;
  windowId: WindowId;
}

/** The next market as the market service opens it: with its event id and the event. */
export function nextMarketRequest(event: unknown): Record<string, unknown> | null {
  const market = firstMarketOf(event);
  const fields = fieldsOf(event);
  if (!market || !fields) return null;
  const id = textOf(fields.id);
  return {
    ...market,
    eventId: textOf(market.eventId) || id,
    event: { id, title: textOf(fields.title), sourceEventIds: [id] },
  };
}

const falseOnError = (call: () => Promise<boolean>): Promise<boolean> => call().catch(() => false);

export async function openNextCryptoWindow(input: OpenNextInput, deps: OpenNextDeps): Promise<OpenNextResult> {
  deps.setStatus('opening');
  try {
    const event = input.event ?? (await input.findNext()).event;
    if (event === null || event === undefined) {
      deps.setStatus('missing');
      return null;
    }
    const request = nextMarketRequest(event);
    const service = deps.marketService;
    if (!request || !service || typeof service.openMarketById !== 'function') {
      deps.setStatus('failed');
      return null;
    }
    let result: OpenNextResult;
    if (await deps.focusMarketViewWindow(request)) {
      result = 'focused';
    } else {
      const read = fieldsOf(await service.openMarketById(request, { tradedStore: false }));
      if (!read) {
        deps.setStatus('failed');
        return null;
      }
      await falseOnError(() => deps.recordWindowPlace(deps.label));
      const opened = await deps.openMarketViewWindow({
        settings: deps.settings,
        market: { ...read, marketName: forcedMarketName(input.coin, input.windowId) },
        inheritSlotFrom: deps.label,
      });
      if (!opened || !(await deps.windowExists(opened.label).catch(() => false))) {
        deps.setStatus('failed');
        return null;
      }
      await falseOnError(() => deps.holdSlotDecision(deps.label));
      const shown = await falseOnError(() => deps.awaitWindowShown(opened.label, AWAIT_SHOWN_MS));
      if (!shown && !(await deps.windowExists(opened.label).catch(() => false))) {
        await falseOnError(() => deps.releaseSlotDecision(deps.label));
        deps.setStatus('failed');
        return null;
      }
      result = 'opened';
    }
    deps.setStatus('opened');
    // The close question was for the trader's own close; moving on answers it.
    deps.releaseCloseGuard();
    await deps.closeThisWindow();
    return result;
  } catch {
    deps.setStatus('failed');
    return null;
  }
}
