// The CLOB client reports many failures as a returned object rather than a
// thrown error. These readers find the error text in such an answer, turn it
// into a thrown error where the caller wants one, and find the order id of a
// successful answer.

type Bag = Record<string, unknown>;

const asBag = (value: unknown): Bag | undefined =>
  typeof value === 'object' && value !== null ? (value as Bag) : undefined;

const blank = (value: unknown): boolean => typeof value !== 'string' || value.trim() === '';

const MESSAGE_KEYS = ['errorMsg', 'error', 'message', 'detail', 'reason'] as const;
const CHILD_KEYS = [...MESSAGE_KEYS, 'data', 'result', 'response', 'order'] as const;
const MAX_DEPTH = 4;
const FAILED_STATUS = /error|fail|reject/i;
const LAST_FALLBACK = 'Ridivedaza request failed';

const hasValue = (value: unknown): boolean =>
  typeof value === 'string' ? value.trim() !== '' : typeof value === 'object' && value !== null;

function failedStatus(bag: Bag): string | undefined {
  return typeof bag.status === 'string' && FAILED_STATUS.test(bag.status) ? bag.status : undefined;
}

function isErrorShaped(bag: Bag): boolean {
  return (
    bag instanceof Error ||
    bag.success === false ||
    bag.ok === false ||
    MESSAGE_KEYS.some((key) => hasValue(bag[key])) ||
    failedStatus(bag) !== undefined
  );
}

function describeObject(bag: Bag): string | undefined {
  for (const key of MESSAGE_KEYS) {
    if (!blank(bag[key])) return bag[key] as string;
  }
  try {
    const json = JSON.stringify(bag);
    if (json !== undefined) return json;
  } catch {
    // a cycle or a BigInt: the string form below still says something
  }
  try {
    return String(bag);
  } catch {
    return undefined;
  }
}

/** The text one message-key value gives: a string, an error's message, or an object's own text. */
function textOfMessage(value: unknown): string | undefined {
  if (typeof value === 'string') return blank(value) ? undefined : value;
  if (value instanceof Error) return blank(value.message) ? undefined : value.message;
  const bag = asBag(value);
  return bag ? describeObject(bag) : undefined;
}

function childrenOf(bag: Bag): unknown[] {
  const children: unknown[] = CHILD_KEYS.map((key) => bag[key]);
  if (Array.isArray(bag.errors)) children.push(...(bag.errors as unknown[]));
  return children;
}

function search(value: unknown, depth: number, seen: Set<object>, fallback: string | undefined): string | undefined {
  const bag = asBag(value);
  if (!bag || depth > MAX_DEPTH || seen.has(bag)) return undefined;
  seen.add(bag);
  const shaped = isErrorShaped(bag);
  if (shaped) {
    for (const key of MESSAGE_KEYS) {
      const text = textOfMessage(bag[key]);
      if (text !== undefined) return text;
    }
  }
  for (const child of childrenOf(bag)) {
    const text = search(child, depth + 1, seen, fallback);
    if (text !== undefined) return text;
  }
  if (!shaped) return undefined;
  return failedStatus(bag) ?? (blank(fallback) ? LAST_FALLBACK : fallback);
}

/** The error text of an answer, or undefined when the answer does not look like a failure. */
export function clientErrorText(result: unknown, fallback?: string): string | undefined {
  try {
    return search(result, 1, new Set(), fallback);
  } catch {
    // a getter that throws: the answer is unreadable, which is itself a failure
    return blank(fallback) ? LAST_FALLBACK : fallback;
  }
}

export interface ClientAnswerError extends Error {
  status?: number;
  readonly sdkResult: unknown;
}

const STATUS_IN_TEXT = /status code (\d{3})\b/i;

/** Passes a successful answer through; turns an error-shaped one into a thrown error. */
export function throwOnClientError<T>(result: T, fallback?: string): T {
  if (result instanceof Error) throw result;
  const text = clientErrorText(result, fallback);
  if (text === undefined) return result;
  const error = new Error(text) as ClientAnswerError;
  const status = asBag(result)?.status;
  if (typeof status === 'number' && Number.isFinite(status) && status > 0) {
    error.status = status;
  } else {
    const found = STATUS_IN_TEXT.exec(text);
    if (found) error.status = Number(found[1]);
  }
  Object.defineProperty(error, 'sdkResult', { value: result, enumerable: false });
  throw error;
}

const ID_KEYS = ['orderId', 'orderID', 'id'] as const;

function idIn(value: unknown): string | undefined {
  const bag = asBag(value);
  if (!bag) return undefined;
  for (const key of ID_KEYS) {
    const id = bag[key];
    if (typeof id === 'string' && id.trim() !== '') return id.trim();
    if (typeof id === 'number' && Number.isFinite(id)) return String(id);
  }
  return undefined;
}

export function orderIdOf(result: unknown): string {
  try {
    const bag = asBag(result);
    const data = asBag(bag?.data);
    const places = [bag, data, bag?.result, bag?.order, data?.order, data?.result];
    for (const place of places) {
      const id = idIn(place);
      if (id !== undefined) return id;
    }
  } catch {
    // an unreadable answer has no id
  }
  return '';
}
