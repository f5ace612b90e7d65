// The window-slot import and places commands through the real app, and the
// slots file the background saver writes.

import assert from "node:assert/strict";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Environment, withScreenshotOnFailure } from "./harness.mjs";
import { invokeJs } from "./page.mjs";

let env;
before(async () => {
  env = await Environment.start();
});
after(async () => {
  await env?.stop();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const screen = (name, x) => ({
  name,
  x,
  y: 0,
  width: 1920,
  height: 1080,
  scale: 1,
});
const layout = "DP-1:1920x1080@1|HDMI-1:1920x1080@1";
const placeOn = (s, dx, dy) => ({
  x: s.x + dx,
  y: s.y + dy,
  width: 800,
  height: 600,
  scale: 1,
  maximized: false,
  screen: s,
  dx,
  dy,
  layout,
  arrangement: [screen("DP-1", 0), screen("HDMI-1", 1920)],
  at: 1700000000000,
});

test("the main window imports the kept places once and reads a slot back in file form", async () => {
  const places = {
    1: [placeOn(screen("DP-1", 0), 100, 100)],
    2: [placeOn(screen("HDMI-1", 1920), 100, 150)],
  };
  // The page imports what an older version kept in web storage as it starts.
  // A first run leaves those places in storage (its own start imported nothing
  // and marked the file imported); the file is then removed, so the next start
  // imports them as an upgraded installation would.
  const seed = await env.session();
  try {
    await seed.until(`document.readyState === 'complete'`, "the main page");
    await seed.run(`
      localStorage.setItem('zv:window-slots:v1', ${JSON.stringify(JSON.stringify({ slots: { 1: places[1][0], 2: places[2][0] } }))});
      return true;`);
  } finally {
    await seed.end();
  }
  await sleep(1500);
  rmSync(join(env.dataHome, "com.zentavrill.ridivedaza", "window-slots.json"), { force: true });
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, "window-slots-import", async () => {
      await s.until(`document.readyState === 'complete'`, "the main page after the restart");
      // The driver does not keep a returned object's key order: the page sends text.
      let slot2 = "[]";
      for (let i = 0; i < 50 && JSON.parse(slot2).length === 0; i++) {
        slot2 = await s.run(`${invokeJs} return JSON.stringify(await invoke('window_slot_places', { slot: 2 }));`);
        if (JSON.parse(slot2).length === 0) await sleep(100);
      }
      assert.deepEqual(JSON.parse(slot2), places[2]);
      const again = await s.run(`${invokeJs} return await invoke('window_slot_import', { places: {} });`);
      assert.equal(again, false, "a second import is refused");

      const file = join(
        env.dataHome,
        "com.zentavrill.ridivedaza",
        "window-slots.json",
      );
      let doc;
      for (let i = 0; i < 50 && !doc; i++) {
        if (existsSync(file)) {
          const parsed = JSON.parse(readFileSync(file, "utf8"));
          if (parsed.imported === true && parsed.slots?.["2"]) doc = parsed;
        }
        if (!doc) await sleep(100);
      }
      assert.ok(doc, "the slots file never held the import");
      assert.deepEqual(doc.slots["2"], places[2]);
      assert.deepEqual(doc.slots["1"], places[1]);
    });
  } finally {
    await s.end();
  }
});
