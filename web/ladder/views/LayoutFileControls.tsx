// Saving the ladder layout as a file and reading one back (a file or pasted
// text): what would change is shown first, and applied in one settings write.

import { useState } from 'react';

import type { SettingsChange } from '../../settings/store';
import {
  buildLayoutDocument,
  layoutDocumentText,
  layoutFileName,
  layoutSettingsChanges,
  parseLayoutDocument,
  summariseLayoutPatches,
  type LayoutPatch,
  type LayoutSummary,
} from '../ladder-layout';

const REVOKE_AFTER_MS = 60_000;

/** Downloads the layout of these settings under its file name, and gives that name. */
export function downloadLayout(
  settings: unknown,
  { app = '', now = Date.now() }: { app?: string; now?: number } = {},
): string {
  const doc = buildLayoutDocument(settings, { app, now });
  const url = URL.createObjectURL(new Blob([layoutDocumentText(doc)], { type: 'application/json' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = layoutFileName(doc, { now });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
  return link.download;
}

export interface LayoutFileControlsProps {
  settings: Record<string, unknown>;
  updateMultipleSettings: (changes: readonly SettingsChange[]) => void;
  app?: string;
}

type Checked = { error: string } | { patches: LayoutPatch[]; summary: LayoutSummary };

export function LayoutFileControls({ settings, updateMultipleSettings, app }: LayoutFileControlsProps) {
  const [text, setText] = useState('');
  const [checked, setChecked] = useState<Checked | null>(null);
  const check = (source: string) => {
    const parsed = parseLayoutDocument(source);
    setChecked(
      parsed.ok
        ? { patches: parsed.patches, summary: summariseLayoutPatches(parsed.patches, settings) }
        : { error: parsed.error },
    );
  };
  return (
    <div data-layout-file="">
      <button type="button" onClick={() => downloadLayout(settings, { app })}>
        Export layout
      </button>
      <input
        type="file"
        accept="application/json,.json"
        aria-label="Import layout file"
        onChange={(event) => {
          const file = event.target.files?.[0];
          if (file) void file.text().then(check, () => setChecked({ error: 'That file could not be read.' }));
        }}
      />
      <textarea aria-label="Paste a layout" value={text} onChange={(e) => setText(e.target.value)} />
      <button type="button" onClick={() => check(text)}>
        Check layout
      </button>
      {checked && 'error' in checked && <p role="alert">{checked.error}</p>}
      {checked && 'summary' in checked && (
        <div data-layout-summary={checked.summary.total}>
          {checked.summary.total === 0 ? (
            <p>No changes</p>
          ) : (
            <>
              <ul>
                {checked.summary.groups.map((g) => (
                  <li key={g.label}>
                    {g.label}: {g.items.join(', ')}
                  </li>
                ))}
              </ul>
              <button
                type="button"
                onClick={() => {
                  updateMultipleSettings(layoutSettingsChanges(checked.patches));
                  setChecked(null);
                }}
              >
                Apply layout
              </button>
            </>
          )}
        </div>
      )}
    </div>
  );
}
