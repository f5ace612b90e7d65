import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

import { canonicalTermsText, sha256Hex } from './canonical';
import type { TermsDocument } from './terms-document';
import { TERMS_DOCUMENT } from './terms-document';

const fixture = (name: string) => readFileSync(new URL(`./fixtures/${name}`, import.meta.url));
const small = JSON.parse(fixture('small-terms.json').toString('utf8')) as TermsDocument;

describe('canonical terms text', () => {
  it('equals the checked-in CRLF text, and its digest the one recorded beside it', async () => {
    const text = canonicalTermsText(small);
    expect(Buffer.from(text, 'utf8').equals(fixture('small-terms.canonical.txt'))).toBe(true);
    expect(await sha256Hex(text)).toBe(fixture('small-terms.canonical.sha256').toString('utf8').trim());
  });

  it('ignores extra blank lines between blocks but not a changed character', async () => {
    const digestOf = async (doc: TermsDocument) => sha256Hex(canonicalTermsText(doc));
    // Empty paragraphs stand in for blank lines between two blocks.
    const withBlanks = (n: number): TermsDocument => ({
      ...small,
      blocks: [
        { type: 'p', text: 'First' },
        ...Array.from({ length: n }, () => ({ type: 'p' as const, text: '' })),
        { type: 'p', text: 'Second' },
      ],
    });
    expect(canonicalTermsText(withBlanks(2))).toBe(canonicalTermsText(withBlanks(5)));
    expect(await digestOf(withBlanks(2))).toBe(await digestOf(withBlanks(5)));
    const changed: TermsDocument = {
      ...small,
      blocks: small.blocks.map((b) =>
        b.type === 'p' && b.text === 'Closing words.' ? { ...b, text: 'Closing words!' } : b,
      ),
    };
    expect(await digestOf(changed)).not.toBe(await digestOf(small));
  });

  it('hashes the UTF-8 bytes, and gives null without a working digest', async () => {
    const shipped = canonicalTermsText(TERMS_DOCUMENT);
    expect(await sha256Hex(shipped)).toBe(createHash('sha256').update(shipped, 'utf8').digest('hex'));
    expect(await sha256Hex('x', null)).toBeNull();
    expect(await sha256Hex('x', () => Promise.reject(new Error('refused')))).toBeNull();
  });
});
