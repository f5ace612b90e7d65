import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

// The back end's image cache normalises image addresses with a parser of its
// own, whose tests read this same file: here every expected text is checked
// against the platform's URL, so the table cannot drift from the standard.
const casesPath = fileURLToPath(new URL('../../../tests/small_images/url-cases.json', import.meta.url));

interface UrlCase {
  input: string;
  href: string | null; // the back end's text, null when it refuses the input
  standard?: string | null; // only where the back end refuses on purpose: the standard's own text
  why?: string;
}

const { cases } = JSON.parse(readFileSync(casesPath, 'utf8')) as { cases: UrlCase[] };

function standardHref(input: string): string | null {
  try {
    return new URL(input).href;
  } catch {
    return null;
  }
}

describe('url-cases.json', () => {
  it.each(cases.filter((c) => c.standard === undefined))('$input', (c) => {
    expect(standardHref(c.input)).toBe(c.href);
  });

  // The refusals are the back end's own: the standard accepts each of them.
  it.each(cases.filter((c) => c.standard !== undefined))('$input is refused: $why', (c) => {
    expect(c.href).toBeNull();
    expect(c.why).toBeTruthy();
    expect(standardHref(c.input)).toBe(c.standard);
  });
});
