// The lint gate keeps translated and outside texts out of raw HTML.
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

const webDir = fileURLToPath(new URL('..', import.meta.url));

async function lint(code: string): Promise<string[]> {
  const eslint = new ESLint({ cwd: webDir });
  const [result] = await eslint.lintText(code, { filePath: `${webDir}/locales/planted.tsx` });
  return (result?.messages ?? []).map((m) => `${m.ruleId ?? 'fatal'}: ${m.message}`);
}

describe('the lint gate', () => {
  it('refuses raw HTML fed by a translation or a payload', async () => {
    const planted = [
      "import { useTranslation } from 'react-i18next';",
      'export function Planted({ runner }: { runner: { name: string } }) {',
      '  const { t } = useTranslation();',
      '  return (',
      '    <div>',
      "      <p dangerouslySetInnerHTML={{ __html: t('market.sweepProtection.firedBack', { runner: runner.name }) }} />",
      '      <p dangerouslySetInnerHTML={{ __html: runner.name }} />',
      '    </div>',
      '  );',
      '}',
    ].join('\n');
    const messages = await lint(planted);
    expect(messages.filter((m) => m.startsWith('no-restricted-syntax'))).toHaveLength(2);
  }, 30_000);

  it('accepts the same texts rendered as React text', async () => {
    const clean = [
      "import { useTranslation } from 'react-i18next';",
      'export function Clean({ runner }: { runner: { name: string } }) {',
      '  const { t } = useTranslation();',
      "  return <p>{t('market.sweepProtection.firedBack', { runner: runner.name })}</p>;",
      '}',
    ].join('\n');
    expect(await lint(clean)).toEqual([]);
  }, 30_000);
});
