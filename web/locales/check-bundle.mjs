// After `npm run build`: checks that the built page carries the texts of all
// four interface languages, by finding each language's text of one key in
// the emitted scripts.
//   node web/locales/check-bundle.mjs [dist folder, default web/dist]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const dist = resolve(process.argv[2] ?? join(here, '..', 'dist'));
const KEY = ['settings', 'toggleLadderTickStructure'];

function scripts(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return scripts(path);
    return name.endsWith('.js') ? [readFileSync(path, 'utf8')] : [];
  });
}

// A minifier may write non-ASCII characters as \u escapes.
const escaped = (text) => text.replace(/[^\x20-\x7e]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);

let code;
try {
  code = scripts(dist).join('\n');
} catch (error) {
  console.error(`check-bundle: cannot read ${dist}: ${error.message}`);
  process.exit(1);
}

const missing = [];
for (const lang of ['en', 'pt', 'it', 'es']) {
  const bundle = JSON.parse(readFileSync(join(here, `${lang}.json`), 'utf8'));
  const text = KEY.reduce((node, part) => node?.[part], bundle);
  if (typeof text !== 'string' || !(code.includes(text) || code.toLowerCase().includes(escaped(text).toLowerCase()))) {
    missing.push(`${lang}: ${JSON.stringify(text)}`);
  }
}
if (missing.length > 0) {
  console.error(`check-bundle: ${dist} lacks the texts of ${KEY.join('.')} in ${missing.join('; ')}`);
  process.exit(1);
}
console.log(`check-bundle: all four languages are in ${dist}`);
