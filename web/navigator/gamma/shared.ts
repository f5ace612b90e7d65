// What the list reads and the timed reads share: their dependencies, the
// test for an abort, and the status an error carries.

import type { RestOptions, RestResult } from '../../session/frontdoor/rest-request';
import type { GammaRequests } from '../../session/requests/gamma';
import type { Bag } from '../../session/requests/query';
import { fieldsOf, textOf } from '../../streams/catalogue/read';

export type GammaEventRecord = Bag;

export interface NavigatorReadDeps {
  restRequest: (url: string, options?: RestOptions) => Promise<RestResult>;
  requests: GammaRequests;
  now: () => number;
  /** How long a timed read waits for its answer. */
  timeoutMs?: number;
  /** Trims the live sweep's events before they are kept; the navigator's slimming unless given. */
  slim?: (events: GammaEventRecord[]) => GammaEventRecord[];
}

/** Whether a failure is an abort or a cancellation, which nobody is told about. */
export function isAbortFailure(error: unknown): boolean {
  const name = fieldsOf(error)?.name;
  return name === 'AbortError' || name === 'CanceledError';
}

/** The status of the response a failure carries, if any. */
export function responseStatusOf(error: unknown): number | undefined {
  const status = fieldsOf(fieldsOf(error)?.response)?.status;
  return typeof status === 'number' ? status : undefined;
}

/** The key events are told apart by: the id, else the slug; null when neither is there. */
export function eventKey(event: unknown): string | null {
  const fields = fieldsOf(event);
  if (!fields) return null;
  const id = textOf(fields.id).trim();
  if (id !== '') return `id:${id}`;
  const slug = textOf(fields.slug).trim();
  return slug !== '' ? `slug:${slug}` : null;
}

/**
 * Adds the events of `more` whose key is not yet in `into` (or in `seen`,
 * which it keeps up to date); events with no key are dropped.
 */
export function appendNew(into: GammaEventRecord[], more: readonly GammaEventRecord[], seen: Set<string>): void {
  for (const event of more) {
    const key = eventKey(event);
    if (key === null || seen.has(key)) continue;
    seen.add(key);
    into.push(event);
  }
}

export function keysOf(events: readonly GammaEventRecord[]): Set<string> {
  const keys = new Set<string>();
  for (const event of events) {
    const key = eventKey(event);
    if (key !== null) keys.add(key);
  }
  return keys;
}
