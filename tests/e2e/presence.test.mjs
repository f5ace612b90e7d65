// The app shows itself to a chat client on this machine: a stand-in listens
// as the first of the client's sockets in a folder of its own, and the app,
// started with that folder as its runtime folder, sends it the handshake and
// then its activity.

import assert from "node:assert/strict";
import { mkdtempSync, readlinkSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Environment } from "./harness.mjs";

const folder = mkdtempSync(join(tmpdir(), "zr-e2e-presence-"));
const frames = [];
let server;
let env;

before(async () => {
  server = createServer((socket) => {
    let pending = Buffer.alloc(0);
    socket.on("data", (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      while (
        pending.length >= 8 &&
        pending.length >= 8 + pending.readUInt32LE(4)
      ) {
        const length = pending.readUInt32LE(4);
        const frame = {
          opcode: pending.readUInt32LE(0),
          payload: pending.subarray(8, 8 + length).toString("utf8"),
        };
        pending = pending.subarray(8 + length);
        if (frame.opcode === 0) {
          const body = Buffer.from('{"cmd":"DISPATCH","evt":"READY"}');
          const header = Buffer.alloc(8);
          header.writeUInt32LE(1, 0);
          header.writeUInt32LE(body.length, 4);
          socket.write(Buffer.concat([header, body]));
        }
        frames.push(frame);
      }
    });
    socket.on("error", () => {});
  });
  await new Promise((resolve) =>
    server.listen(join(folder, "discord-ipc-0"), resolve),
  );
  env = await Environment.start({ extraEnv: { XDG_RUNTIME_DIR: folder } });
});
after(async () => {
  await env?.stop();
  server?.close();
  rmSync(folder, { recursive: true, force: true });
});

test("the app sends a chat client on its first socket the handshake and an activity with its pid", async () => {
  const s = await env.session();
  try {
    const deadline = Date.now() + 20000;
    while (frames.length < 2 && Date.now() < deadline)
      await new Promise((r) => setTimeout(r, 100));
    assert.ok(frames.length >= 2, `frames: ${JSON.stringify(frames)}`);
    assert.equal(frames[0].opcode, 0);
    const hello = JSON.parse(frames[0].payload);
    assert.deepEqual(Object.keys(hello), ["client_id", "v"]);
    assert.match(hello.client_id, /^[0-9]{19}$/);
    assert.equal(hello.v, 1);

    assert.equal(frames[1].opcode, 1);
    const activity = JSON.parse(frames[1].payload);
    assert.equal(activity.cmd, "SET_ACTIVITY");
    assert.equal(activity.args.activity.type, 3);
    assert.deepEqual(
      activity.args.activity.buttons.map((b) => b.label),
      ["Visit Zentavrill", "Visit Discord"],
    );
    // The pid is the app's own process.
    const exe = readlinkSync(`/proc/${activity.args.pid}/exe`);
    assert.match(exe, /zentavrill-ridivedaza$/);
  } finally {
    await s.end();
  }
});
