// The lint gate keeps the layers apart: the model renders nothing and reaches
// neither the bridge nor the app; the shell knows no feature.
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

const webDir = fileURLToPath(new URL('.', import.meta.url));

async function refusals(file: string, code: string): Promise<string[]> {
  const eslint = new ESLint({ cwd: webDir });
  const [result] = await eslint.lintText(code, { filePath: `${webDir}/${file}` });
  return (result?.messages ?? []).map((m) => m.ruleId ?? `fatal: ${m.message}`);
}

const cases: ReadonlyArray<[what: string, file: string, code: string, refused: string[]]> = [
  [
    'React in a bets file',
    'bets/planted.ts',
    "import React from 'react';\nexport const x = React;",
    ['no-restricted-imports'],
  ],
  [
    'a React library in the ladder',
    'ladder/planted.ts',
    "import { toast } from 'react-toastify';\nexport const x = toast;",
    ['no-restricted-imports'],
  ],
  ['JSX in a sports file', 'sports/tennis/planted.tsx', 'export const X = () => <b />;', ['no-restricted-syntax']],
  [
    'raw HTML still refused in the model',
    'orders/planted.ts',
    'export function f(e: Element) { e.innerHTML = "x"; }',
    ['no-restricted-syntax'],
  ],
  [
    'the bridge from a stream parser',
    'streams/marketChannel/planted.ts',
    "import { invoke } from '../../shell/native';\nexport const x = invoke;",
    ['no-restricted-imports'],
  ],
  [
    'the app from the vocabulary',
    'navigator/vocabulary/planted.ts',
    "import { AppRoot } from '../../app/AppRoot';\nexport const x = AppRoot;",
    ['no-restricted-imports'],
  ],
  [
    'React in the navigator filters model',
    'navigator/state/planted.ts',
    "import { useState } from 'react';\nexport const x = useState;",
    ['no-restricted-imports'],
  ],
  [
    'React in the navigator lists',
    'navigator/lists/planted.ts',
    "import { useMemo } from 'react';\nexport const x = useMemo;",
    ['no-restricted-imports'],
  ],
  [
    'React in the navigator page cache',
    'navigator/cache/planted.ts',
    "import { useEffect } from 'react';\nexport const x = useEffect;",
    ['no-restricted-imports'],
  ],
  [
    'React in the crypto catalogue',
    'navigator/crypto/planted.ts',
    "import { useMemo } from 'react';\nexport const x = useMemo;",
    ['no-restricted-imports'],
  ],
  [
    'the bridge from the charts model',
    'charts/model/planted.ts',
    "import { emit } from '../../shell/native';\nexport const x = emit;",
    ['no-restricted-imports'],
  ],
  [
    'the bridge from the insight models',
    'charts/insight/planted.ts',
    "import { emit } from '../../shell/native';\nexport const x = emit;",
    ['no-restricted-imports'],
  ],
  [
    'React in the settings model',
    'settings/planted.ts',
    "import { useState } from 'react';\nexport const x = useState;",
    ['no-restricted-imports'],
  ],
  [
    'settings from the shell',
    'shell/planted.ts',
    "import { normalizeSettings } from '../settings/normalize';\nexport const x = normalizeSettings;",
    ['no-restricted-imports'],
  ],
  [
    'the app from the bridge',
    'shell/native/planted.ts',
    "import { AppRoot } from '../../app/AppRoot';\nexport const x = AppRoot;",
    ['no-restricted-imports'],
  ],
  // What the layers allow.
  [
    'model from model',
    'bets/planted.ts',
    "import { matchFineTick } from '../ladder/ticks';\nexport const x = matchFineTick;",
    [],
  ],
  [
    'React in a view',
    'navigator/views/planted.tsx',
    "import { useState } from 'react';\nexport const x = useState;",
    [],
  ],
  [
    'React in a ladder view',
    'ladder/views/planted.tsx',
    "import { useState } from 'react';\nexport const X = () => <b>{String(useState)}</b>;",
    [],
  ],
  [
    'features and the bridge from the app',
    'app/planted.ts',
    "import { invoke } from '../shell/native';\nimport { normalizeSettings } from '../settings/normalize';\nexport const x = [invoke, normalizeSettings];",
    [],
  ],
  [
    'the bridge within the shell',
    'shell/planted.ts',
    "import { invoke } from './native';\nexport const x = invoke;",
    [],
  ],
];

describe('the layer rules', () => {
  it.each(cases)(
    '%s',
    async (_what, file, code, refused) => {
      expect(await refusals(file, code)).toEqual(refused);
    },
    30_000,
  );
});
