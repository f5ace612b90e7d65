// The exact text an acceptance covers, and its digest. The service keeps the
// digest beside the acceptance, so the form must never drift: headings in
// upper case, list items indented, blank lines squeezed to one, CRLF endings.

import type { TermsDocument } from './terms-document';

export function canonicalTermsText(document: Pick<TermsDocument, 'title' | 'blocks'>): string {
  const lines: string[] = [document.title.toUpperCase(), ''];
  for (const block of document.blocks) {
    switch (block.type) {
      case 'h2':
      case 'h3':
        lines.push('', block.text.toUpperCase(), '');
        break;
      case 'h4':
        lines.push('', block.text);
        break;
      case 'ul':
        for (const item of block.items) lines.push(`  - ${item}`);
        lines.push('');
        break;
      default:
        lines.push(block.text, '');
    }
  }
  return `${lines.join('\r\n').replace(/(?:\r\n){3,}/g, '\r\n\r\n')}\r\n`;
}

type Digest = (algorithm: string, data: BufferSource) => Promise<ArrayBuffer>;

function pageDigest(): Digest | null {
  const subtle = (globalThis as { crypto?: { subtle?: { digest?: Digest } } }).crypto?.subtle;
  return typeof subtle?.digest === 'function' ? subtle.digest.bind(subtle) : null;
}

/** SHA-256 of the text's UTF-8 bytes in lower-case hex; null without a working Web Crypto. */
export async function sha256Hex(text: string, digest: Digest | null = pageDigest()): Promise<string | null> {
  if (!digest) return null;
  try {
    const hash = await digest('SHA-256', new TextEncoder().encode(text));
    return Array.from(new Uint8Array(hash), (byte) => byte.toString(16).padStart(2, '0')).join('');
  } catch {
    return null;
  }
}
