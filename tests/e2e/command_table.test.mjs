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

test('rows without a body answer as not available, never as not found', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'command-table-stand-ins', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      const answers = await s.run(`${invokeJs}
        const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
        return Promise.all([settle(invoke('signer_is_loaded')), settle(invoke('signer_address'))]);`);
      assert.deepEqual(answers, [{ ok: false }, { err: 'signer_address: not available in this build' }]);
    });
  } finally {
    await s.end();
  }
});
