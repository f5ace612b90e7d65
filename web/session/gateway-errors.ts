// Two readers shared by the order road and the sign-in road: whether a text is
// an HTML page from an edge service (never shown to the user as it is), and
// the status, code and message buried in a failure from the gateway.

const PAGE_START = /^\s*(?:<!doctype html|<html\b)/i;
const PAGE_TAGS: readonly RegExp[] = [
  /<html\b/i,
  /<head\b/i,
  /<body\b/i,
  /<title\b/i,
  /<div\b/i,
  /<span\b/i,
  /<\/p>/i,
  /<h[12]\b/i,
];

export function isEdgePageText(text: unknown): boolean {
  if (typeof text !== 'string' || text === '') return false;
  if (PAGE_START.test(text)) return true;
  let found = 0;
  for (const tag of PAGE_TAGS) {
    if (tag.test(text) && ++found >= 3) return true;
  }
  return false;
}

export interface GatewayErrorFacts {
  status?: number;
  code?: string;
  message?: string;
}

type Bag = Record<string, unknown>;

const asBag = (value: unknown): Bag | undefined =>
  typeof value === 'object' && value !== null ? (value as Bag) : undefined;

const filled = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';

const positive = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;

/** The places a gateway or client failure keeps its facts, in the order they are trusted. */
function placesOf(error: unknown): Bag[] {
  const root = asBag(error);
  if (!root) return [];
  const sdk = asBag(root.sdkResult);
  return [
    root,
    asBag(root.error),
    asBag(root.data),
    asBag(root.body),
    sdk,
    asBag(sdk?.error),
    asBag(asBag(root.response)?.data),
  ].filter((bag): bag is Bag => bag !== undefined);
}

export function readGatewayError(error: unknown): GatewayErrorFacts {
  const facts: GatewayErrorFacts = {};
  let errorText: string | undefined;
  for (const bag of placesOf(error)) {
    const status = positive(bag.status) ? bag.status : positive(bag.statusCode) ? bag.statusCode : undefined;
    if (facts.status === undefined && status !== undefined) facts.status = status;
    if (facts.code === undefined && filled(bag.code)) facts.code = bag.code;
    if (facts.message === undefined && filled(bag.message)) facts.message = bag.message;
    if (errorText === undefined && filled(bag.error)) errorText = bag.error;
  }
  if (facts.message === undefined && errorText !== undefined) facts.message = errorText;
  return facts;
}
