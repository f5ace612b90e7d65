import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';
import { invokeJs } from './page.mjs';

let env;
before(async () => {
  env = await Environment.start();
});
after(async () => {
  await env?.stop();
});

test('the request rows answer from their bodies, never as not found', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'command-table-stand-ins', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      const answers = await s.run(`${invokeJs}
        const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
        return Promise.all([
          settle(invoke('signer_is_loaded')),
          settle(invoke('zentavrill_api_request', { method: 'GET', url: '/me', headers: {} })),
          settle(invoke('net_request', { method: 'GET', url: 'https://example.invalid/' })),
        ]);`);
      assert.deepEqual(answers, [
        { ok: false },
        // Each row answers from its body: an address off its allow-list is refused before anything is sent.
        { err: 'zentavrill_api_request: refused \u2014 url is not a Zentavrill affiliate host: /me' },
        { err: 'net_request: refused \u2014 host is not allowed' },
      ]);
    });
  } finally {
    await s.end();
  }
});

test('a key loaded in the main window signs a digest and is gone after clearing', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'signer-round-trip', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      // A throwaway test key (the value 1): never a key of value.
      const key = '0x' + '0'.repeat(63) + '1';
      const answers = await s.run(`${invokeJs}
        const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
        const load = await settle(invoke('signer_load', { privateKey: '${key}' }));
        const loaded = await settle(invoke('signer_is_loaded'));
        const signed = await settle(invoke('signer_sign_hash', { digestHex: '0x' + 'ab'.repeat(32) }));
        await invoke('signer_clear');
        const after = await settle(invoke('signer_is_loaded'));
        return { load, loaded, signed, after };`);
      assert.equal(answers.load.err, undefined, JSON.stringify(answers.load));
      assert.deepEqual(answers.loaded, { ok: true });
      assert.match(answers.signed.ok, /^0x[0-9a-f]{130}$/);
      assert.deepEqual(answers.after, { ok: false });
      assert.ok(!JSON.stringify(answers).includes('0'.repeat(63) + '1'), 'the key came back in an answer');
    });
  } finally {
    await s.end();
  }
});
