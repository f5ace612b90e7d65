// The sign-in page's paste through the real app and the X clipboard: a key on
// the clipboard comes back to the active main window and the clipboard is
// emptied; a market window is refused.

import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { Environment, withScreenshotOnFailure } from "./harness.mjs";
import { invokeJs } from "./page.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const { privateKey } = JSON.parse(
  readFileSync(join(here, "../../web/session/clob/wire-vectors.json"), "utf8"),
);

let env;
let owner;
before(async () => {
  env = await Environment.start();
});
after(async () => {
  if (owner && owner.exitCode === null) owner.kill("SIGTERM");
  await env?.stop();
});

// xclip stays in the foreground as the clipboard's owner until another
// client takes the selection.
function offerOnClipboard(text) {
  const p = spawn("xclip", ["-quiet", "-selection", "clipboard", "-i"], {
    stdio: ["pipe", "ignore", "ignore"],
    env: { ...process.env, DISPLAY: env.display },
  });
  p.stdin.end(text);
  return p;
}

async function clipboardText() {
  const { stdout } = await promisify(execFile)(
    "xclip",
    ["-selection", "clipboard", "-o"],
    {
      env: { ...process.env, DISPLAY: env.display },
    },
  );
  return stdout;
}

test("the active main window reads a pasted key and empties the clipboard; a market window is refused", async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, "clipboard-paste", async () => {
      await s.until(`document.readyState === 'complete'`, "the main page");
      owner = offerOnClipboard(`${privateKey}\n`);
      // The page cannot tell when xclip holds the selection; it can read it back.
      const deadline = Date.now() + 10000;
      while ((await clipboardText().catch(() => "")) !== `${privateKey}\n`) {
        if (Date.now() > deadline) throw new Error("xclip never held the key");
        await new Promise((r) => setTimeout(r, 100));
      }

      await s.run(
        `${invokeJs} await invoke('plugin:window|set_focus', { label: 'main' });`,
      );
      const focusDeadline = Date.now() + 10000;
      while (
        !(await s.run(
          `${invokeJs} return invoke('plugin:window|is_focused', { label: 'main' });`,
        ))
      ) {
        if (Date.now() > focusDeadline)
          throw new Error("the main window never became active");
        await new Promise((r) => setTimeout(r, 100));
      }

      const read = await s.run(
        `${invokeJs} return invoke('clipboard_read_for_paste', { clear: true });`,
      );
      assert.deepEqual(read, { text: `${privateKey}\n`, cleared: true });
      assert.equal(await clipboardText(), "");

      const label = "0x77__dot__2:::marketView";
      await s.run(
        `${invokeJs} await invoke('plugin:window|create', { label: '${label}', url: 'index.html#/marketView', width: 700, height: 500 });`,
      );
      const main = await s.cmd("GET", "/window");
      const other = (await s.cmd("GET", "/window/handles")).find(
        (h) => h !== main,
      );
      await s.cmd("POST", "/window", { handle: other });
      await s.until(
        `window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === '${label}'`,
        "the market window",
      );
      const refused = await s.run(`${invokeJs}
        return invoke('clipboard_read_for_paste', { clear: false }).then(() => 'answered', (e) => e);`);
      assert.equal(refused, "Restricted to main window");
    });
  } finally {
    await s.end();
  }
});
