import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';

const LOOKS = ['bright-legacy', 'dark-legacy', 'dark-trading', 'web-trading', 'dark-beach', 'dark-v2'];

let env;
before(async () => {
  env = await Environment.start();
});
after(async () => {
  await env?.stop();
});

test('the ladder harness paints the fixed runner in every look', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'ladder-harness', async () => {
      for (const look of LOOKS) {
        await s.cmd('POST', '/url', { url: `zentavrill://app/ladder-harness.html?look=${look}` });
        await s.until(`document.body.dataset.painted === '${look}'`, `the ${look} ladder`);
        const sizes = await s.run(`return [...document.querySelectorAll('canvas')].map((c) => c.width + 'x' + c.height);`);
        assert.equal(sizes.length, 2, look);
        await s.screenshot(`ladder-${look}`);
      }
    });
  } finally {
    await s.end();
  }
});
