// A toast raised in the main window is drawn by the page's toast host.
//
// No user action raises a toast yet, so the test raises one through the hook
// that only development builds answer (an event on the document, as the
// bridge's own protocol is spoken in page.mjs).

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Environment, withScreenshotOnFailure } from './harness.mjs';

let env;
before(async () => {
  env = await Environment.start();
});
after(async () => {
  await env?.stop();
});

test('main window: a toast shows bottom right and goes again', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'toast', async () => {
      await s.until(`document.querySelector('[data-testid=sign-in-page]') !== null`, 'the sign-in page');
      const text = 'Toast from the end-to-end test';
      await s.run(`document.dispatchEvent(new CustomEvent('zr-test-toast',
        { detail: JSON.stringify({ text: ${JSON.stringify(text)}, autoClose: false }) }));`);
      await s.until(`[...document.querySelectorAll('.Toastify__toast')].some((t) => t.textContent === ${JSON.stringify(text)})`,
        'the toast');
      // Measured once its entrance has played out.
      await s.until(`document.querySelector('.Toastify__toast').getAnimations().length === 0`, 'the toast settled');
      const box = await s.run(`
        const r = document.querySelector('.Toastify__toast').getBoundingClientRect();
        const style = getComputedStyle(document.querySelector('.Toastify__toast'));
        return { right: innerWidth - r.right, bottom: innerHeight - r.bottom, width: r.width, height: r.height,
          visibility: style.visibility, opacity: style.opacity };`);
      // Drawn, in the bottom-right corner, inside the window.
      assert.ok(box.width > 100 && box.height > 20, `toast is ${box.width}x${box.height}`);
      assert.ok(box.right >= 0 && box.right < 60 && box.bottom >= 0 && box.bottom < 60, JSON.stringify(box));
      assert.deepEqual([box.visibility, box.opacity], ['visible', '1']);
      await s.screenshot('toast-main-window');

      // A click closes it.
      await s.run(`document.querySelector('.Toastify__toast').click();`);
      await s.until(`document.querySelector('.Toastify__toast') === null`, 'the toast gone after a click');
    });
  } finally {
    await s.end();
  }
});
