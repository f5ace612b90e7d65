import { describe, expect, it } from 'vitest';
import { CONNECT_FAILED_TEXT, createTaxonomy } from './taxonomy';

const { classifyError, friendlyError } = createTaxonomy({
  siteUrl: 'https://site.test',
  keyExportUrl: 'https://keys.test',
});
const withStatus = (message: string, status: number) => Object.assign(new Error(message), { status });

const edgePage = (ray: string) =>
  `<!DOCTYPE html><html><head><title>Attention Required</title></head><body><div>Sorry, you have been blocked</div>
   <span>Ray ID: <strong class="font-semibold">${ray}</strong></span></body></html>`;

describe('classifyError', () => {
  it.each([
    {
      name: 'an edge page with a ray id in strong, 403',
      error: withStatus(edgePage('8f3a1b2c3d4e5f60'), 403),
      code: 'EDGE_BLOCKED',
    },
    { name: 'an edge page as a 451', error: withStatus(edgePage('8f3a1b2c3d4e5f60'), 451), code: 'GEO_BLOCKED' },
    { name: 'tag soup without a doctype', error: '<div><span>blocked</span></p>', code: 'EDGE_BLOCKED' },
    { name: '429 too many requests', error: '429 too many requests', code: 'RATE_LIMITED' },
    { name: 'a 429 status alone', error: withStatus('slow down', 429), code: 'RATE_LIMITED' },
    { name: 'edge code 1015', error: 'error code: 1015', code: 'RATE_LIMITED' },
    {
      name: 'gateway says upstream challenged',
      error: 'Upstream is rate-limiting or challenging requests',
      code: 'GATEWAY_CHALLENGED',
    },
    {
      name: 'signer does not match',
      error: { error: 'the order signer does not match the API key' },
      code: 'WRONG_KEY',
    },
    { name: '403 invalid api key (the status rule)', error: withStatus('invalid api key', 403), code: 'GEO_BLOCKED' },
    { name: '401 invalid api key', error: withStatus('invalid api key', 401), code: 'CREDENTIALS' },
    { name: 'a 503 status', error: withStatus('nope', 503), code: 'SERVICE_UNAVAILABLE' },
    { name: 'failed to fetch', error: new TypeError('Failed to fetch'), code: 'NETWORK' },
    { name: 'a time-out', error: 'Sign-in timed out after 20 s', code: 'NETWORK' },
    {
      name: 'signing restricted to main',
      error: 'Restricted: signing is only available from the main window',
      code: 'SIGNER_BLOCKED',
    },
    { name: 'no signer loaded', error: 'no signer loaded; call signer_load first', code: 'NO_SIGNER' },
    {
      name: 'the key checker',
      error: 'Invalid private key format. Expected 0x followed by 64 hex characters.',
      code: 'BAD_KEY',
    },
    { name: 'a contract wallet', error: 'maker address not allowed', code: 'WALLET_NOT_SETUP' },
    { name: 'no credentials', error: 'Failed to create Ridivedaza API credentials.', code: 'CREDENTIALS' },
    { name: 'the bare word Error', error: 'Error', code: null },
    { name: 'nothing', error: undefined, code: null },
  ])('$name → $code', ({ error, code }) => {
    expect(classifyError(error)?.code ?? null).toBe(code);
  });

  it('names the edge reference and keeps the page out of the text', () => {
    const friendly = friendlyError(withStatus(edgePage('8f3a1b2c3d4e5f60'), 403));
    expect(friendly).toMatch(/security layer blocked this request.*\(Reference: 8f3a1b2c3d4e5f60\)$/);
    expect(friendly).not.toContain('<');
  });

  it.each([
    { ray: '8f3a1b2', reference: false },
    { ray: '8f3a1b2c3d4e5f608f3a1b2c3d4e5f60ab', reference: false },
  ])('a ray id of the wrong length ($ray) gives no reference', ({ ray, reference }) => {
    expect(friendlyError(withStatus(edgePage(ray), 403)).includes('Reference')).toBe(reference);
  });

  it('the wallet and key texts carry the configured addresses', () => {
    expect(friendlyError('maker not allowed')).toContain('add funds at https://site.test, then');
    expect(friendlyError('wrong wallet')).toContain('export it again from https://keys.test for an email');
  });
});

describe('friendlyError', () => {
  it.each([
    { error: 'Error', text: 'Error' },
    { error: {}, text: CONNECT_FAILED_TEXT },
    { error: { error: 'something odd' }, text: 'something odd' },
  ])('falls back to the error text, then the connect text: $text', ({ error, text }) => {
    expect(friendlyError(error)).toBe(text);
  });
});
