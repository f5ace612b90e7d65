// Market windows placed on their remembered places, on an X server with two
// monitors side by side, checked from outside the app with xdotool.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { after, test } from "node:test";

import { withScreenshotOnFailure } from "./harness.mjs";
import { shownWindowOn, twoMonitors, xdotoolOn } from "./monitors.mjs";
import { invokeJs } from "./page.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const LABEL = "m1:::marketView";
const TITLE = "m1 placement window";

let env;

after(async () => {
  await env?.stop();
});

const screen = (name, x, scale) => ({
  name,
  x,
  y: 0,
  width: 1920,
  height: 1080,
  scale,
});
/** A place an older version kept on HDMI-1, 200 by 120 physical pixels in, at the toolkit's `scale`. */
const legacyPlace = (scale) => ({
  x: 2120,
  y: 120,
  width: 800,
  height: 600,
  scale,
  maximized: false,
  screen: screen("HDMI-1", 1920, scale),
  dx: 200,
  dy: 120,
  layout: `DP-1:1920x1080@${scale}|HDMI-1:1920x1080@${scale}`,
  arrangement: [screen("DP-1", 0, scale), screen("HDMI-1", 1920, scale)],
  at: 1700000000000,
});

const xdotool = (...args) => xdotoolOn(env, ...args);
const shownWindow = (title) => shownWindowOn(env, title);

async function waitFor(fn, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    last = await fn();
    if (last) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

const slotsFile = () =>
  join(env.dataHome, "com.zentavrill.ridivedaza", "window-slots.json");

/** The places of slot 1 as the back end holds them. */
const slotPlaces = (s) =>
  s.run(
    `${invokeJs} return JSON.stringify(await invoke('window_slot_places', { slot: 1 }));`,
  );

/** Creates a market view hidden through the bridge, as the opener does for a remembered place. */
const openHidden = (s, label = LABEL, title = TITLE) =>
  s.run(`${invokeJs}
    await invoke('window_slot_opening', { label: '${label}' });
    await invoke('notify_window_opening', { label: '${label}' });
    await invoke('plugin:window|create', {
      label: '${label}', url: 'index.html#/marketView', title: '${title}',
      width: 400, height: 300, visible: false,
    });
    await invoke('notify_window_opened', { label: '${label}' });
    return true;`);

const closeWindow = async (s, label) => {
  await s.run(
    `${invokeJs} await invoke('plugin:window|destroy', { label: '${label}' }); return true;`,
  );
  await waitFor(
    async () => !(await windowLabels(s)).includes(label),
    `${label} closed`,
  );
};

const windowLabels = (s) =>
  s.run(`${invokeJs} return await invoke('plugin:window|get_all_windows');`);

/**
 * Starts the app once with the older version's place and the placement
 * setting in web storage, drops the slots file that run leaves (already
 * imported), and starts it again, so that it imports as an upgraded
 * installation would. Returns the second session.
 */
async function upgradedSession(place) {
  const seed = await env.session();
  try {
    await seed.until(`document.readyState === 'complete'`, "the main page");
    await seed.run(`
      localStorage.setItem('zv:window-slots:v1', ${JSON.stringify(JSON.stringify({ slots: { 1: place } }))});
      localStorage.setItem('settings', ${JSON.stringify(JSON.stringify({ global: { windowPlacement: "rememberLast" } }))});
      return true;`);
  } finally {
    await seed.end();
  }
  await sleep(1500);
  rmSync(slotsFile(), { force: true });
  const s = await env.session();
  await s.until(
    `document.readyState === 'complete'`,
    "the main page after the restart",
  );
  await waitFor(
    async () => JSON.parse(await slotPlaces(s)).length > 0,
    "the legacy place in slot 1",
  );
  return s;
}

/** Opens a market view hidden and waits until it is shown and still; its id and corner. */
async function openAndSettle(s, what, label = LABEL, title = TITLE) {
  await openHidden(s, label, title);
  await waitFor(() => shownWindow(title), what, 12000);
  await sleep(300);
  return shownWindow(title);
}

test("a legacy place is imported and restored, then a dragged window reopens where it was left", async () => {
  env = await twoMonitors();
  const s = await upgradedSession(legacyPlace(1));
  try {
    await withScreenshotOnFailure(s, "window-placement", async () => {
      const restored = await openAndSettle(s, "m1 shown");
      await s.screenshot("window-placement-legacy-restored");
      assert.deepEqual({ x: restored.x, y: restored.y }, { x: 2120, y: 120 });

      // Dragged onto DP-1: the back end records the new place.
      xdotool("windowmove", restored.id, "300", "200");
      await waitFor(async () => {
        const [newest] = JSON.parse(await slotPlaces(s));
        return newest && newest.x === 300 && newest.y === 200;
      }, "the dragged place in slot 1");
      await closeWindow(s, LABEL);

      const reopened = await openAndSettle(s, "m1 shown again");
      await s.screenshot("window-placement-reopened");
      assert.deepEqual({ x: reopened.x, y: reopened.y }, { x: 300, y: 200 });
      assert.ok(existsSync(slotsFile()), "the slots file was written");

      // m2 left on HDMI-1, then HDMI-1 unplugged: its place is gone, so it
      // is sorted beside m1 (300 + 800) at the top of DP-1 and shown.
      const m2 = "m2:::marketView";
      const m2Title = "m2 placement window";
      const first = await openAndSettle(s, "m2 shown", m2, m2Title);
      xdotool("windowmove", first.id, "2400", "100");
      await waitFor(async () => {
        const [newest] = JSON.parse(
          await s.run(
            `${invokeJs} return JSON.stringify(await invoke('window_slot_places', { slot: 2 }));`,
          ),
        );
        return newest && newest.x === 2400;
      }, "m2's place on HDMI-1 in slot 2");
      await closeWindow(s, m2);
      execFileSync("xrandr", [
        "--display",
        env.display,
        "--delmonitor",
        "HDMI-1",
      ]);
      const started = Date.now();
      await openHidden(s, m2, m2Title);
      const sorted = await waitFor(
        () => {
          const w = shownWindow(m2Title);
          return w && w.x === 1100 ? w : null;
        },
        "m2 shown beside m1",
        10000,
      );
      await s.screenshot("window-placement-sorted-beside");
      assert.equal(sorted.y, 0);
      assert.ok(Date.now() - started < 10000);
    });
  } finally {
    await s.end();
    await env.stop();
    env = undefined;
  }
});

test("at the toolkit's scale 2 the legacy place lands at the same physical corner", async () => {
  env = await twoMonitors({ GDK_SCALE: "2" });
  const s = await upgradedSession(legacyPlace(2));
  try {
    await withScreenshotOnFailure(s, "window-placement-scale-2", async () => {
      const restored = await openAndSettle(s, "m1 shown");
      await s.screenshot("window-placement-scale-2");
      assert.deepEqual({ x: restored.x, y: restored.y }, { x: 2120, y: 120 });
    });
  } finally {
    await s.end();
    await env.stop();
    env = undefined;
  }
});

test("autoSort puts three new windows side by side", async () => {
  env = await twoMonitors();
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, "window-placement-auto-sort", async () => {
      await s.until(`document.readyState === 'complete'`, "the main page");
      await s.run(`
        localStorage.setItem('settings', ${JSON.stringify(JSON.stringify({ global: { windowPlacement: "autoSort" } }))});
        return true;`);
      const corners = [];
      for (const n of [1, 2, 3]) {
        const title = `a${n} placement window`;
        await openHidden(s, `a${n}:::marketView`, title);
        // Shown, then sorted: wait for the corner to hold still.
        let last = null;
        const settled = await waitFor(async () => {
          const w = shownWindow(title);
          const same = w && last && w.x === last.x && w.y === last.y;
          last = w;
          await sleep(200);
          return same ? w : null;
        }, `a${n} shown and sorted`);
        corners.push([settled.x, settled.y]);
      }
      await s.screenshot("window-placement-auto-sort");
      assert.deepEqual(corners, [
        [0, 0],
        [400, 0],
        [800, 0],
      ]);
    });
  } finally {
    await s.end();
    await env.stop();
    env = undefined;
  }
});

test("a renamed monitor is followed into the slots file, and a moved one changes nothing", async () => {
  env = await twoMonitors();
  const s = await env.session();
  const xrandr = (...args) =>
    execFileSync("xrandr", ["--display", env.display, ...args]);
  const file = () =>
    existsSync(slotsFile()) ? readFileSync(slotsFile(), "utf8") : "";
  const layouts = () => {
    const text = file();
    if (text === "") return [];
    return Object.values(JSON.parse(text).slots ?? {}).flatMap((places) =>
      places.map((p) => p.layout),
    );
  };
  try {
    await withScreenshotOnFailure(s, "window-placement-renamed", async () => {
      await s.until(`document.readyState === 'complete'`, "the main page");
      await s.run(`
        localStorage.setItem('settings', ${JSON.stringify(JSON.stringify({ global: { windowPlacement: "rememberLast" } }))});
        return true;`);
      const m1 = await openAndSettle(s, "m1 shown");
      xdotool("windowmove", m1.id, "2120", "120");
      await waitFor(
        () => layouts().some((l) => l.includes("HDMI-1")),
        "m1's place on HDMI-1 in the slots file",
      );

      xrandr("--delmonitor", "HDMI-1");
      xrandr("--setmonitor", "HDMI-2", "1920/508x1080/286+1920+0", "none");
      await waitFor(
        () => {
          const all = layouts();
          return all.length > 0 && all.every((l) => !l.includes("HDMI-1"));
        },
        "no layout naming HDMI-1",
        6000,
      );
      assert.ok(layouts().some((l) => l.includes("HDMI-2")));
      await s.screenshot("window-placement-renamed");

      // Moving it keeps every name and size: nothing is written again. The
      // server refuses to change a monitor in place: it is set anew.
      const before = file();
      xrandr("--delmonitor", "HDMI-2");
      xrandr("--setmonitor", "HDMI-2", "1920/508x1080/286+1820+0", "none");
      for (let waited = 0; waited < 4000; waited += 250) {
        await sleep(250);
        assert.equal(file(), before, `the slots file changed after ${waited} ms`);
      }
    });
  } finally {
    await s.end();
    await env.stop();
    env = undefined;
  }
});
