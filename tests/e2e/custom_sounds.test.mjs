// Custom sounds through the real app: put, list, play through the sound
// scheme, delete, and the stats window's empty list.

import assert from 'node:assert/strict';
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

// Half a second of 8 kHz mono 16-bit silence with a short tone, as a WAV file.
const wavJs = `
  const rate = 8000, frames = 4000;
  const buf = new ArrayBuffer(44 + frames * 2);
  const v = new DataView(buf);
  const put = (o, s) => [...s].forEach((c, i) => v.setUint8(o + i, c.charCodeAt(0)));
  put(0, 'RIFF'); v.setUint32(4, 36 + frames * 2, true); put(8, 'WAVE');
  put(12, 'fmt '); v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, 1, true);
  v.setUint32(24, rate, true); v.setUint32(28, rate * 2, true); v.setUint16(32, 2, true); v.setUint16(34, 16, true);
  put(36, 'data'); v.setUint32(40, frames * 2, true);
  for (let i = 0; i < frames; i++) v.setInt16(44 + i * 2, i < 800 ? Math.round(8000 * Math.sin(i / 4)) : 0, true);
  const wavBytes = Array.from(new Uint8Array(buf));
`;

test('a sound is stored, listed, played through the scheme and deleted', async () => {
  const s = await env.session();
  try {
    await withScreenshotOnFailure(s, 'custom-sounds', async () => {
      await s.until(`document.readyState === 'complete'`, 'the main page');
      // The driver does not keep a returned object's key order: the page reads it.
      const { meta, keys } = await s.run(`${invokeJs}${wavJs}
        const meta = await invoke('custom_sound_put', { name: 'Tone.wav', bytes: wavBytes });
        return { meta, keys: Object.keys(meta) };`);
      assert.deepEqual(keys, ['id', 'name', 'ext', 'mime', 'bytes', 'added_at']);
      assert.match(meta.id, /^[0-9a-f]{16}$/);
      assert.equal(meta.name, 'Tone');
      assert.equal(meta.ext, 'wav');
      assert.equal(meta.mime, 'audio/wav');
      assert.equal(meta.bytes, 44 + 4000 * 2);

      const listed = await s.run(`${invokeJs} return invoke('custom_sound_list');`);
      assert.deepEqual(listed, [meta]);

      // The web view's media player cannot read custom schemes itself, so a
      // page plays a stored sound from its bytes, fetched through the scheme.
      // The fetch is cross-origin: it succeeds only when our page's Origin is
      // granted.
      const played = await s.run(`
        const response = await fetch('zvsound://localhost/${meta.id}.wav');
        const blob = await response.blob();
        const audio = document.createElement('audio');
        audio.preload = 'metadata';
        const duration = await new Promise((resolve, reject) => {
          audio.addEventListener('loadedmetadata', () => resolve(audio.duration));
          audio.addEventListener('error', () => reject(new Error('audio error ' + (audio.error && audio.error.code))));
          audio.src = URL.createObjectURL(blob);
        });
        return { status: response.status, type: response.headers.get('content-type'), size: blob.size, duration };`);
      assert.equal(played.status, 200);
      assert.equal(played.type, 'audio/wav');
      assert.equal(played.size, meta.bytes);
      const duration = played.duration;
      assert.ok(Math.abs(duration - 0.5) < 0.01, `duration ${duration}`);

      assert.equal(await s.run(`${invokeJs} return invoke('custom_sound_delete', { id: '${meta.id}' });`), null);
      assert.deepEqual(await s.run(`${invokeJs} return invoke('custom_sound_list');`), []);

      // A stats window sees no sounds, even when some are stored.
      await s.run(`${invokeJs}${wavJs} await invoke('custom_sound_put', { name: 'again', bytes: wavBytes });`);
      await s.run(`${invokeJs} await invoke('plugin:window|create', { label: 'radar-1', url: 'radar.html' });`);
      const main = await s.cmd('GET', '/window');
      const other = (await s.cmd('GET', '/window/handles')).find((h) => h !== main);
      await s.cmd('POST', '/window', { handle: other });
      await s.until(`window.__ZR_WINDOW__ && window.__ZR_WINDOW__.label === 'radar-1'`, 'the stats window');
      assert.deepEqual(await s.run(`${invokeJs} return invoke('custom_sound_list');`), []);
      // Nor can it read one through the scheme, which knows the asking window.
      const fetched = await s.run(`
        return fetch('zvsound://localhost/${meta.id}.wav').then((r) => r.status, () => 'refused');`);
      assert.equal(fetched, 'refused');
    });
  } finally {
    await s.end();
  }
});
