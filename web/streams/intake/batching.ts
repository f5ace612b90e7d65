// What a flush does to its messages before they are reduced: trade prints
// diverted to the traded store, repeated full books dropped (by place and by
// hash), and consecutive price deltas of one market merged into one message.

import { fieldsOf, textOf, type Fields } from '../catalogue/read';
import { isOrderBearing, markOrderBearing } from './lines';

const nonEmptyList = (value: unknown): value is unknown[] => Array.isArray(value) && value.length > 0;
const keyText = (value: unknown) => textOf(value);

/**
 * Hands every runner change's trade prints to `record`; a change left with only its id goes,
 * a message left with no runner change and no order change goes.
 */
export function divertTradePrints(
  messages: readonly unknown[],
  record: (tokenId: string, prints: readonly unknown[]) => void,
): unknown[] {
  const out: unknown[] = [];
  for (const value of messages) {
    const message = fieldsOf(value);
    if (!message || !nonEmptyList(message.rc) || !message.rc.some((c) => nonEmptyList(fieldsOf(c)?.trd))) {
      out.push(value);
      continue;
    }
    const rc: unknown[] = [];
    for (const changeValue of message.rc) {
      const change = fieldsOf(changeValue);
      if (!change || !nonEmptyList(change.trd)) {
        rc.push(changeValue);
        continue;
      }
      record(keyText(change.id), change.trd);
      const { trd, ...rest } = change;
      void trd;
      if (Object.keys(rest).some((key) => key !== 'id')) rc.push(rest);
    }
    if (rc.length > 0 || nonEmptyList(message.orc)) {
      const copy = { ...message, rc };
      out.push(isOrderBearing(message) ? markOrderBearing(copy) : copy);
    }
  }
  return out;
}

/** Of the full books of one token only the last stays, and it only when its hash is new. */
export function dropRepeatedFullBooks(messages: readonly unknown[], hashes: Map<string, string>): unknown[] {
  const last = new Map<string, unknown>();
  for (const value of messages) {
    for (const change of fieldsOf(value)?.rc instanceof Array ? (fieldsOf(value)?.rc as unknown[]) : []) {
      const fields = fieldsOf(change);
      if (fields?.__pmFullBook && fields.id !== undefined && fields.id !== null) last.set(keyText(fields.id), change);
    }
  }
  if (last.size === 0) return [...messages];
  const out: unknown[] = [];
  for (const value of messages) {
    const message = fieldsOf(value);
    if (!message || !Array.isArray(message.rc)) {
      out.push(value);
      continue;
    }
    let lost = false;
    const rc = message.rc.filter((change) => {
      const fields = fieldsOf(change);
      if (!fields?.__pmFullBook || fields.id === undefined || fields.id === null) return true;
      const id = keyText(fields.id);
      let keep = last.get(id) === change;
      if (keep && typeof fields.__pmBookHash === 'string') {
        if (hashes.get(id) === fields.__pmBookHash) keep = false;
        else hashes.set(id, fields.__pmBookHash);
      }
      if (!keep) lost = true;
      return keep;
    });
    if (!lost) out.push(value);
    else if (rc.length > 0 || nonEmptyList(message.orc)) out.push({ ...message, rc });
  }
  return out;
}

const PLAIN_MESSAGE_KEYS = new Set(['marketId', 'conditionId', 'rc', 'orc']);
const PLAIN_CHANGE_KEYS = new Set(['id', 'atb', 'atl', 'bestBid', 'bestAsk', 'ltp']);

function isPlainChange(value: unknown): boolean {
  const change = fieldsOf(value);
  if (!change || change.id === undefined) return false;
  const keys = Object.keys(change);
  if (!keys.every((key) => PLAIN_CHANGE_KEYS.has(key)) || keys.length < 2) return false;
  return (
    (change.atb === undefined || Array.isArray(change.atb)) && (change.atl === undefined || Array.isArray(change.atl))
  );
}

function isPlainPriceMessage(value: unknown): value is Fields {
  const message = fieldsOf(value);
  if (!message || message.marketId === undefined || !nonEmptyList(message.rc)) return false;
  if (message.orc !== undefined && !(Array.isArray(message.orc) && message.orc.length === 0)) return false;
  if (!Object.keys(message).every((key) => PLAIN_MESSAGE_KEYS.has(key))) return false;
  return message.rc.every(isPlainChange);
}

/** Later levels over earlier ones, one per price, each price where it first appeared. */
function mergeLevels(earlier: unknown, later: unknown): unknown {
  if (earlier === undefined) return later;
  if (later === undefined) return earlier;
  const all = [...(earlier as unknown[]), ...(later as unknown[])];
  if (!all.every(Array.isArray)) return all;
  const byPrice = new Map<string, unknown>();
  for (const level of all as unknown[][]) byPrice.set(keyText(level[0]), level);
  return [...byPrice.values()];
}

function mergeChange(earlier: Fields, later: Fields): Fields {
  const out: Fields = { id: earlier.id };
  const atb = mergeLevels(earlier.atb, later.atb);
  const atl = mergeLevels(earlier.atl, later.atl);
  if (atb !== undefined) out.atb = atb;
  if (atl !== undefined) out.atl = atl;
  for (const key of ['bestBid', 'bestAsk', 'ltp']) {
    const value = later[key] !== undefined ? later[key] : earlier[key];
    if (value !== undefined) out[key] = value;
  }
  return out;
}

function mergeRun(run: readonly Fields[]): Fields {
  const first = run[0] as Fields;
  const byId = new Map<string, Fields>();
  for (const message of run) {
    for (const value of message.rc as Fields[]) {
      const id = keyText(value.id);
      const before = byId.get(id);
      byId.set(id, before ? mergeChange(before, value) : value);
    }
  }
  const merged: Fields = { marketId: first.marketId, conditionId: first.conditionId, rc: [...byId.values()], orc: [] };
  return isOrderBearing(first) ? markOrderBearing(merged) : merged;
}

/** Consecutive plain price messages of one market and one order-bearing state become one. */
export function coalesce(messages: readonly unknown[]): unknown[] {
  const out: unknown[] = [];
  let run: Fields[] = [];
  const close = () => {
    if (run.length === 1) out.push(run[0]);
    else if (run.length > 1) out.push(mergeRun(run));
    run = [];
  };
  for (const value of messages) {
    if (!isPlainPriceMessage(value)) {
      close();
      out.push(value);
      continue;
    }
    const head = run[0];
    if (head && (keyText(head.marketId) !== keyText(value.marketId) || isOrderBearing(head) !== isOrderBearing(value)))
      close();
    run.push(value);
  }
  close();
  return out;
}
