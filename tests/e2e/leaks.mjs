// A secret searched for in every form a careless line could give it, as the
// back end's leak scan does: lower and upper case, with and without "0x",
// and in base64 at each of the three alignments a longer text can put it.

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

// The base64 characters that `form` alone decides when it starts `shift`
// bytes into a longer encoded text: those shared with the bytes before or
// after it are left out, so the form is found at any position.
function base64Core(form, shift) {
  let enc = Buffer.concat([Buffer.alloc(shift), Buffer.from(form)]).toString('base64').replace(/=+$/, '');
  if ((8 * (shift + form.length)) % 6 !== 0 && enc !== '') enc = enc.slice(0, -1);
  return enc.slice(Math.floor((8 * shift + 5) / 6));
}

/** Every form of `secret` the scan looks for. */
export function leakForms(secret) {
  const bare = secret.startsWith('0x') ? secret.slice(2) : secret;
  const forms = new Set();
  for (const base of [bare, `0x${bare}`]) {
    for (const form of [base, base.toLowerCase(), base.toUpperCase()]) {
      forms.add(form);
      for (const shift of [0, 1, 2]) forms.add(base64Core(form, shift));
    }
  }
  return [...forms];
}

/** The forms of `secret` that `text` (a string or a Buffer) holds. */
export function formsIn(text, secret) {
  const haystack = Buffer.isBuffer(text) ? text : Buffer.from(String(text));
  return leakForms(secret).filter((form) => haystack.includes(form));
}

/** "path: form" for every file under the folders that holds a form of `secret`. */
export function filesHoldingSecret(dirs, secret) {
  const hits = [];
  const walk = (dir) => {
    let names;
    try {
      names = readdirSync(dir);
    } catch {
      return;
    }
    for (const name of names) {
      const path = join(dir, name);
      const st = statSync(path, { throwIfNoEntry: false });
      if (!st) continue;
      if (st.isDirectory()) walk(path);
      else if (st.isFile()) {
        let data;
        try {
          data = readFileSync(path);
        } catch {
          continue;
        }
        for (const form of formsIn(data, secret)) hits.push(`${path}: ${form}`);
      }
    }
  };
  for (const dir of dirs) walk(dir);
  return hits;
}

/**
 * Page text that records every answer the bridge gives the page, with the
 * command each answers, from the moment it runs: `window.__zrAnswers`.
 */
export const answerRecorderJs = `
  if (!window.__zrAnswers) {
    window.__zrAnswers = [];
    const commands = new Map();
    document.addEventListener('zr-invoke', (event) => {
      try {
        const call = JSON.parse(event.detail);
        commands.set(call.id, call.cmd);
      } catch {}
    });
    document.addEventListener('zr-answer', (event) => {
      let id = null;
      try {
        id = JSON.parse(event.detail).id;
      } catch {}
      window.__zrAnswers.push({ cmd: commands.get(id) ?? null, text: String(event.detail) });
    });
  }
  return true;`;
