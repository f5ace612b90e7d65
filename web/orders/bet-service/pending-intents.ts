// Display intents of orders on their way to the exchange, before their ids
// are known. A stream line of such an order finds its intent under
// "pending:<token>:<SIDE>"; two quick orders on one token and side share the
// key, so the key always holds the newest intent still on its way.

import type { DisplayIntent } from '../../bets/display-intent';
import { pendingIntentKey } from '../../bets/display-intents';

export const PENDING_INTENT_TTL_MS = 60_000;

export interface IntentWriter {
  setDisplayIntent(entry: { orderId?: unknown; displayIntent?: unknown }): void;
  clearDisplayIntent(orderId: unknown): void;
}

interface Entry {
  takenAt: number;
  displayIntent: DisplayIntent;
}

export interface PendingTicket {
  key: string;
  number: number;
}

export function createPendingIntents({ now = Date.now }: { now?: () => number } = {}) {
  const byKey = new Map<string, Map<number, Entry>>();
  let counter = 0;

  function prune(at: number) {
    for (const [key, entries] of byKey) {
      for (const [n, entry] of entries) if (at - entry.takenAt > PENDING_INTENT_TTL_MS) entries.delete(n);
      if (entries.size === 0) byKey.delete(key);
    }
  }

  return {
    add(store: IntentWriter, tokenId: string, side: string, displayIntent: DisplayIntent): PendingTicket {
      const at = now();
      prune(at);
      const key = pendingIntentKey(tokenId, side);
      counter += 1;
      const entries = byKey.get(key) ?? new Map<number, Entry>();
      entries.set(counter, { takenAt: at, displayIntent });
      byKey.set(key, entries);
      store.setDisplayIntent({ orderId: key, displayIntent });
      return { key, number: counter };
    },
    /** Drops the ticket's entry; the key then holds the newest remaining intent, or nothing. */
    remove(store: IntentWriter, ticket: PendingTicket | null | undefined): void {
      if (!ticket) return;
      const entries = byKey.get(ticket.key);
      if (!entries?.has(ticket.number)) return;
      const newest = Math.max(...entries.keys());
      entries.delete(ticket.number);
      if (entries.size === 0) {
        byKey.delete(ticket.key);
        store.clearDisplayIntent(ticket.key);
        return;
      }
      if (ticket.number === newest) {
        const remaining = entries.get(Math.max(...entries.keys()));
        if (remaining) store.setDisplayIntent({ orderId: ticket.key, displayIntent: remaining.displayIntent });
      }
    },
  };
}

export type PendingIntents = ReturnType<typeof createPendingIntents>;
