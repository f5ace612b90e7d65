// Slot claims, panel hints, the opening watch and the opener's moves through
// the real app on two monitors, read back from the slots file and, from
// outside the app, with xdotool. Pages title their windows themselves, so the
// windows are told apart by their widths.

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, test } from "node:test";

import { withScreenshotOnFailure } from "./harness.mjs";
import { shownWindowsOn, twoMonitors, xdotoolOn } from "./monitors.mjs";
import { invokeJs } from "./page.mjs";
import { eventually } from "./sim-run.mjs";

let env;
after(async () => {
  await env?.stop();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const call = (s, name, args) =>
  s.run(`${invokeJs} return await invoke('${name}', ${JSON.stringify(args)});`);

const slotsFile = () =>
  join(env.dataHome, "com.zentavrill.ridivedaza", "window-slots.json");
const fileSlot = (n) => {
  if (!existsSync(slotsFile())) return [];
  return JSON.parse(readFileSync(slotsFile(), "utf8")).slots?.[n] ?? [];
};

/** The main page, with on-mount placement off so that only the test moves windows. */
async function mainSession() {
  const s = await env.session();
  await s.until(`document.readyState === 'complete'`, "the main page");
  await s.run(`
    localStorage.setItem('settings', ${JSON.stringify(JSON.stringify({ global: { windowPlacement: "inactive" } }))});
    return true;`);
  return s;
}

/** Moves the driver to the window whose page has that label. */
async function switchTo(s, label) {
  return eventually(async () => {
    for (const handle of await s.cmd("GET", "/window/handles")) {
      await s.cmd("POST", "/window", { handle });
      const own = await s
        .run("return window.__ZR_WINDOW__ ? window.__ZR_WINDOW__.label : null;")
        .catch(() => null);
      if (own === label) return handle;
    }
    return undefined;
  }, `the page of ${label}`);
}

test("a claim, its panel hints, a move onto the second monitor and the slot passed on", async () => {
  env = await twoMonitors();
  const s = await mainSession();
  try {
    await withScreenshotOnFailure(s, "window-slot-claims", async () => {
      const main = await s.cmd("GET", "/window");
      const m1 = "m1:::marketView";
      assert.deepEqual(await call(s, "window_slot_claim", { label: m1 }), {
        slot: 1,
        places: [],
        layouts: [],
      });
      // A page with no view of its own, so that only the test sends hints.
      await call(s, "plugin:window|create", {
        label: m1,
        url: "index.html#/e2e-idle",
        width: 801,
        height: 600,
      });
      const opened = await eventually(
        () => shownWindowsOn(env).find((w) => w.width === 801),
        "m1 shown",
      );
      assert.ok(opened.x < 1920, `m1 opened on DP-1 (${opened.x})`);
      await s.screenshot("window-slot-claims-opened");

      await switchTo(s, m1);
      assert.equal(
        await call(s, "window_slot_hint", { panelLogical: 0, collapsed: false }),
        true,
      );
      xdotoolOn(env, "windowmove", opened.id, "2120", "120");
      const onHdmi = await eventually(
        () => {
          const [newest] = fileSlot(1);
          return newest?.screen?.name === "HDMI-1" ? newest : undefined;
        },
        "slot 1's newest place on HDMI-1 in the slots file",
        5000,
      );
      assert.equal(onHdmi.width, 801);
      await s.screenshot("window-slot-claims-moved");

      // With a 300 px panel beside the ladders, the place keeps the ladders' width.
      assert.equal(
        await call(s, "window_slot_hint", { panelLogical: 300, collapsed: false }),
        true,
      );
      await eventually(
        () => fileSlot(1)[0]?.width === 501 || undefined,
        "the place stored without the panel (801 - 300)",
        5000,
      );

      await s.cmd("POST", "/window", { handle: main });
      assert.equal(await call(s, "window_slot_release", { label: m1 }), true);
      await call(s, "plugin:window|destroy", { label: m1 });
      await eventually(
        async () => !(await call(s, "plugin:window|get_all_windows", {})).includes(m1),
        "m1 closed",
      );
      const next = await call(s, "window_slot_claim", { label: "m2:::marketView" });
      assert.equal(next.slot, 1);
      assert.equal(next.places.length, 1);
      assert.equal(next.places[0].screen.name, "HDMI-1");
      assert.equal(next.places[0].width, 501);
      assert.deepEqual(next.layouts, [next.places[0].layout]);
    });
  } finally {
    await s.end();
    await env.stop();
    env = undefined;
  }
});

test("the opener's move before the reveal, a silent page shown by the watchdog, and a slot inherited back", async () => {
  env = await twoMonitors();
  const s = await mainSession();
  try {
    await withScreenshotOnFailure(s, "window-slot-openings", async () => {
      // As the opener does: registered, created hidden, moved once the
      // window exists, then said to be open.
      const shownSized = (width) => shownWindowsOn(env).find((w) => w.width === width) ?? null;
      const open = async (label, width, url, moveTo = null) => {
        await call(s, "window_slot_opening", { label });
        await call(s, "notify_window_opening", { label });
        await call(s, "plugin:window|create", {
          label,
          url,
          width,
          height: 300,
          visible: false,
        });
        await eventually(
          async () => (await call(s, "plugin:window|get_all_windows", {})).includes(label),
          `${label} created`,
        );
        const moved = moveTo
          ? await call(s, "window_slot_opener_move", { label, ...moveTo })
          : null;
        await call(s, "notify_window_opened", { label });
        return moved;
      };

      const m1 = "m1:::marketView";
      assert.equal((await call(s, "window_slot_claim", { label: m1 })).slot, 1);
      // The stats page reads no slot: nothing but the test places or shows these.
      assert.equal(
        await open(m1, 401, "radar.html", { x: 2120, y: 120 }),
        true,
      );
      await sleep(300);
      assert.equal(shownSized(401), null, "m1 is still hidden");
      await s.screenshot("window-slot-openings-hidden");
      assert.equal(await call(s, "window_slot_reveal", { label: m1 }), true);
      assert.equal(await call(s, "window_slot_reveal", { label: m1 }), false);
      // Once shown, the opener no longer moves it.
      assert.equal(
        await call(s, "window_slot_opener_move", { label: m1, x: 300, y: 300 }),
        false,
      );
      const shown = await eventually(
        () => shownSized(401),
        "m1 shown",
      );
      assert.deepEqual({ x: shown.x, y: shown.y }, { x: 2120, y: 120 });
      assert.equal(
        await call(s, "window_slot_await_shown", { label: m1, timeoutMs: 3000 }),
        true,
      );
      await s.screenshot("window-slot-openings-revealed");

      // A page that never says it is placed is shown by the watchdog a few
      // seconds after it opened.
      const m2 = "m2:::marketView";
      assert.equal((await call(s, "window_slot_claim", { label: m2 })).slot, 2);
      const started = Date.now();
      await open(m2, 402, "radar.html");
      await eventually(
        () => shownSized(402),
        "m2 shown by the watchdog",
        15000,
      );
      const waited = Date.now() - started;
      assert.ok(waited > 3000 && waited < 9000, `shown after ${waited} ms`);
      await s.screenshot("window-slot-openings-watchdog");

      // m3 takes m1's slot over; m3 never opening gives it back to m1.
      const m3 = "m3:::marketView";
      assert.equal(
        (await call(s, "window_slot_claim", { label: m3, inheritFrom: m1 })).slot,
        1,
      );
      assert.equal(await call(s, "window_slot_unopened", { label: m3 }), true);
      assert.equal(
        (await call(s, "window_slot_claim", { label: "m4:::marketView" })).slot,
        3,
      );
    });
  } finally {
    await s.end();
    await env.stop();
    env = undefined;
  }
});
