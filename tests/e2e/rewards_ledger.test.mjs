// The rewards ledger commands through the real app.

import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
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

test('the main window merges and reads a ledger; a market window is refused', async () => {
  const s = await env.session();
  const wallet = '0x' + 'ab'.repeat(20);
  try {
    await withScreenshotOnFailure(s, 'rewards-ledger', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      const now = Math.floor(Date.now() / 1000);
      const incoming = [
        { type: 'reward', usdcSize: '1.5', timestamp: now - 60, transactionHash: '0xAB' },
        { type: 'MAKER_REBATE', usdcSize: 0.25, timestamp: (now - 30) * 1000 },
        { type: 'BONUS', usdcSize: 1, timestamp: now },
      ];
      // The driver does not keep a returned object's key order: the page reads it.
      const { merged, keys } = await s.run(`${invokeJs}
        const merged = await invoke('rewards_ledger_merge', { wallet: ' ${wallet.toUpperCase().replace('0X', '0x')} ', entries: ${JSON.stringify(incoming)} });
        return { merged, keys: Object.keys(merged[0]) };`);
      const expected = [
        { type: 'MAKER_REBATE', usdcSize: 0.25, timestamp: now - 30, transactionHash: '' },
        { type: 'REWARD', usdcSize: 1.5, timestamp: now - 60, transactionHash: '0xab' },
      ];
      assert.deepEqual(merged, expected);
      assert.deepEqual(keys, ['type', 'usdcSize', 'timestamp', 'transactionHash']);
      assert.deepEqual(await s.run(`${invokeJs} return invoke('rewards_ledger_read', { wallet: '${wallet}' });`), expected);

      const file = join(env.dataHome, 'com.zentavrill.ridivedaza', 'rewards', `${wallet}.json`);
      assert.ok(existsSync(file));
      assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), { version: 1, entries: expected });

      const label = '0x5a__dot__1:::marketView';
      await s.run(`${invokeJs} await invoke('plugin:window|create', { label: '${label}', url: 'index.html#/marketView' });`);
      const main = await s.cmd('GET', '/window');
      const other = (await s.cmd('GET', '/window/handles')).find((h) => h !== main);
      await s.cmd('POST', '/window', { handle: other });
      await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === '${label}'`, 'the market window');
      const refused = await s.run(`${invokeJs}
        return invoke('rewards_ledger_read', { wallet: '${wallet}' }).then(() => 'resolved', (e) => e);`);
      assert.equal(refused, 'Restricted to main window');
    });
  } finally {
    await s.end();
  }
});
