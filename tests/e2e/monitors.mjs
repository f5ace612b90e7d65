// An X server with two monitors side by side (DP-1 with the server's output,
// HDMI-1 without one), and xdotool to read and move windows on it as a user
// would. With no window manager a window lands exactly where it is moved.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";

import { Environment } from "./harness.mjs";

/** An X server of 3840 by 1080 with DP-1 and HDMI-1 side by side, checked before use. */
export async function twoMonitors(extraEnv = {}) {
  const started = await Environment.start({
    screen: "3840x1080x24",
    keepMonitors: true,
    extraEnv,
  });
  const x = (...args) =>
    execFileSync("xrandr", ["--display", started.display, ...args], {
      encoding: "utf8",
    });
  x("--setmonitor", "DP-1", "1920/508x1080/286+0+0", "screen");
  x("--setmonitor", "HDMI-1", "1920/508x1080/286+1920+0", "none");
  const listed = x("--listmonitors");
  assert.match(listed, /Monitors: 2/, listed);
  assert.match(listed, /DP-1 1920\/508x1080\/286\+0\+0/, listed);
  assert.match(listed, /HDMI-1 1920\/508x1080\/286\+1920\+0/, listed);
  return started;
}

/** xdotool on the display of `env`. */
export function xdotoolOn(env, ...args) {
  return execFileSync("xdotool", args, {
    encoding: "utf8",
    env: { ...process.env, DISPLAY: env.display },
  }).trim();
}

/** The shown window titled `title` on the display of `env`: its id and outer corner, or null. */
export function shownWindowOn(env, title) {
  let ids;
  try {
    ids = xdotoolOn(env, "search", "--onlyvisible", "--name", `^${title}$`);
  } catch {
    return null; // xdotool exits 1 when nothing matches
  }
  const id = ids.split("\n")[0];
  const geometry = Object.fromEntries(
    xdotoolOn(env, "getwindowgeometry", "--shell", id)
      .split("\n")
      .map((line) => line.split("=")),
  );
  return { id, x: Number(geometry.X), y: Number(geometry.Y) };
}

/** Every shown window on the display of `env` with its outer corner and size. */
export function shownWindowsOn(env) {
  let ids;
  try {
    ids = xdotoolOn(env, "search", "--onlyvisible", "--name", ".");
  } catch {
    return [];
  }
  return ids.split("\n").map((id) => {
    const g = Object.fromEntries(
      xdotoolOn(env, "getwindowgeometry", "--shell", id)
        .split("\n")
        .map((line) => line.split("=")),
    );
    return { id, x: Number(g.X), y: Number(g.Y), width: Number(g.WIDTH), height: Number(g.HEIGHT) };
  });
}
