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

test('the dispatcher matches names exactly, as the main window sees it', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'dispatcher-names', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      const answers = await s.run(`${invokeJs}
        const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
        return Promise.all([settle(invoke('signer_Load', { privateKey: 'x' })), settle(invoke('signer_is_loaded'))]);`);
      assert.deepEqual(answers, [{ err: 'Command signer_Load not found' }, { ok: false }]);
    });
  } finally {
    await s.end();
  }
});
