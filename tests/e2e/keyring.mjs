// A throw-away Secret Service for the cases that keep a key on the device: a
// private session bus (no service activation, so nothing else can answer on
// it) and a keyring daemon on it, unlocked with a fixed test password, whose
// keyrings live under a temporary folder. Nobody's own keyring is touched.

import { execFile, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const busConfig = (socket) => `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

async function stopChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  await Promise.race([new Promise((r) => child.once('exit', r)), sleep(3000)]);
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
}

/**
 * Starts the bus and the unlocked keyring; answers the bus address (for the
 * app's DBUS_SESSION_BUS_ADDRESS), the folder the keyrings are written in,
 * and `stop`, which ends both and removes the folder.
 */
export async function startThrowawayKeyring() {
  const dir = mkdtempSync(join(tmpdir(), 'zr-e2e-keyring-'));
  const dataHome = join(dir, 'data');
  const runtime = join(dir, 'runtime');
  mkdirSync(dataHome);
  mkdirSync(runtime, { mode: 0o700 });
  const config = join(dir, 'bus.conf');
  writeFileSync(config, busConfig(join(dir, 'bus')));

  const bus = spawn('dbus-daemon', ['--nofork', `--config-file=${config}`, '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let keyring;
  const stop = async () => {
    await stopChild(keyring);
    await stopChild(bus);
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    const address = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('the test bus printed no address')), 5000);
      createInterface({ input: bus.stdout }).once('line', (line) => {
        clearTimeout(timer);
        resolve(line.trim());
      });
      bus.once('exit', (code) => reject(new Error(`the test bus exited with ${code}`)));
    });
    const env = { ...process.env, HOME: dir, XDG_DATA_HOME: dataHome, XDG_RUNTIME_DIR: runtime, DBUS_SESSION_BUS_ADDRESS: address };
    // No display: no prompt can ever appear.
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
      stdio: ['pipe', 'ignore', 'ignore'],
      env,
    });
    keyring.stdin.end('zr-test-keyring-password');
    // Until the unlocked daemon owns the service name (at most 5 s).
    const owned = async () => {
      const { stdout } = await promisify(execFile)(
        'dbus-send',
        ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
          'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'],
        { env },
      );
      return stdout.includes('boolean true');
    };
    for (let i = 0; !(await owned().catch(() => false)); i++) {
      if (i >= 50) throw new Error('no Secret Service on the test bus');
      await sleep(100);
    }
    return { address, dataHome, stop };
  } catch (err) {
    await stop();
    throw err;
  }
}
