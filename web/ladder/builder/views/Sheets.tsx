// The designer's three sheets: sending the layout on (a code or a file),
// taking one in, and going back to the shipped ladder. Each shows what it
// would change before a single settings write does it.
import { FocusTrap } from 'focus-trap-react';
import { useDeferredValue, useEffect, useRef, useState, type DragEvent, type ReactNode, type RefObject } from 'react';

import {
  changedLayoutPaths,
  decodeLadderCode,
  defaultLayoutPatches,
  encodeLadderCode,
  isLadderCodeText,
  layoutSettingsChanges,
  MAX_LAYOUT_TEXT,
  parseLayoutDocument,
  summariseLayoutPatches,
  type IgnoredToken,
  type LayoutSummary,
} from '../../ladder-layout';
import { downloadLayout } from '../../views/LayoutFileControls';
import { APP_VERSION } from '../../../shell/roles';
import { useUserSettings } from '../../../settings/UserSettingsProvider';

export type SheetId = 'export' | 'import' | 'reset';

interface SheetProps {
  title: string;
  onClose: () => void;
  footer: ReactNode;
  children: ReactNode;
  initialFocus?: RefObject<HTMLElement | null>;
  testId: string;
}

// Tabbing is worked out without layout, so a hidden control must also leave the tab order itself.
const TABBABLE = { displayCheck: 'none' } as const;

function Sheet({ title, onClose, footer, children, initialFocus, testId }: SheetProps) {
  return (
    <div
      className="lb-backdrop"
      data-testid="sheet-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <FocusTrap
        focusTrapOptions={{
          initialFocus: () => initialFocus?.current ?? undefined,
          delayInitialFocus: false,
          escapeDeactivates: true,
          clickOutsideDeactivates: false,
          allowOutsideClick: true,
          returnFocusOnDeactivate: true,
          onDeactivate: onClose,
          tabbableOptions: TABBABLE,
          fallbackFocus: () => document.body,
        }}
      >
        <div className="lb-sheet" role="dialog" aria-modal="true" aria-label={title} data-testid={testId}>
          <div className="lb-sheet-head">
            <h2>{title}</h2>
            <button type="button" className="lb-sheet-close" aria-label="Close" onClick={onClose}>
              ✕
            </button>
          </div>
          <div className="lb-sheet-body">{children}</div>
          <div className="lb-sheet-foot">{footer}</div>
        </div>
      </FocusTrap>
    </div>
  );
}

/** "Cancel" and the sheet's one action. */
function CancelOr(props: { label: string; disabled: boolean; onCancel: () => void; onConfirm: () => void }) {
  return (
    <>
      <button type="button" onClick={props.onCancel}>
        Cancel
      </button>
      <button type="button" disabled={props.disabled} onClick={props.onConfirm}>
        {props.label}
      </button>
    </>
  );
}

/** What a set of patches would change, group by group. */
export function ChangeSummary({ summary }: { summary: LayoutSummary }) {
  const n = summary.total;
  return (
    <div className="lb-summary" data-testid="change-summary">
      <p>
        <b>{n}</b> {n === 1 ? 'setting changes' : 'settings change'}.
      </p>
      {summary.groups.map((group) => (
        <p key={group.label} className="lb-summary-line">
          <span className="lb-summary-group">{group.label}</span> {group.items.join(', ')}
        </p>
      ))}
    </div>
  );
}

const COPIED_MS = 2000;

function ExportSheet({ onClose }: { onClose: () => void }) {
  const { settings, storedSettings } = useUserSettings();
  const code = encodeLadderCode(settings).code;
  const shipped = changedLayoutPaths(storedSettings).length === 0;
  const box = useRef<HTMLInputElement>(null);
  const [status, setStatus] = useState('');
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = async () => {
    try {
      if (!navigator.clipboard?.writeText) throw new Error('no clipboard');
      await navigator.clipboard.writeText(code);
      setStatus('Copied. Paste it to anyone on Zentavrill.');
      setCopied(true);
    } catch {
      box.current?.focus();
      box.current?.select();
      setStatus('Press Ctrl+C to copy — the text is selected.');
    }
  };
  const save = () => {
    try {
      const name = downloadLayout(settings, { app: APP_VERSION });
      setStatus(`Asked for ${name}. If it does not appear in your downloads, Copy gives you the code.`);
    } catch {
      setStatus('This build could not save a file. Copy the code instead.');
    }
  };

  return (
    <Sheet
      title="Export this layout"
      onClose={onClose}
      testId="export-sheet"
      footer={
        <>
          <button type="button" disabled={shipped} onClick={() => void copy()}>
            {copied ? 'Copied' : 'Copy the code'}
          </button>
          <button type="button" onClick={save}>
            Save a file
          </button>
        </>
      }
    >
      <input
        ref={box}
        className="lb-code"
        readOnly
        aria-label="Ladder code"
        data-testid="ladder-code"
        value={code}
        onFocus={(e) => e.currentTarget.select()}
        onClick={(e) => e.currentTarget.select()}
      />
      {shipped ? <p className="lb-note">Nothing to send — this ladder is as it shipped.</p> : null}
      {status ? (
        <p className="lb-status" role="status" data-testid="sheet-status">
          {status}
        </p>
      ) : null}
    </Sheet>
  );
}

const MAX_SKIP_REASONS = 4;

/** "Skipped: " and up to four distinct reasons, or nothing when nothing was skipped. */
export function skippedText(ignored: readonly IgnoredToken[] | undefined): string {
  const reasons = [...new Set((ignored ?? []).map((entry) => entry.why))];
  if (reasons.length === 0) return '';
  const more = reasons.length > MAX_SKIP_REASONS ? ', and more' : '';
  return `Skipped: ${reasons.slice(0, MAX_SKIP_REASONS).join('; ')}${more}.`;
}

/** What the import box says about a text, read as a code when it looks like one, else as a file. */
export function readImportText(text: string, stored: unknown) {
  if (text.trim() === '') return null;
  const read = isLadderCodeText(text) ? decodeLadderCode(text) : parseLayoutDocument(text);
  const skipped = skippedText(read.ignored);
  if (!read.ok) return { error: read.error, skipped };
  const summary = summariseLayoutPatches(read.patches, stored);
  const status =
    summary.total === 0
      ? 'Your ladder already matches this — nothing to change.'
      : summary.total === 1
        ? 'Valid code — 1 setting will change.'
        : `Valid code — ${summary.total} settings will change.`;
  return { status, skipped, summary, patches: read.patches };
}

function ImportSheet({ onClose }: { onClose: () => void }) {
  const { storedSettings, updateMultipleSettings } = useUserSettings();
  const [text, setText] = useState('');
  const [fileError, setFileError] = useState('');
  const picker = useRef<HTMLInputElement>(null);
  const box = useRef<HTMLTextAreaElement>(null);
  const settled = useDeferredValue(text);
  const read = readImportText(settled, storedSettings);

  const takeFile = (file: File | undefined) => {
    if (!file) return;
    // The size is known before reading, so a huge file is never loaded.
    if (file.size > MAX_LAYOUT_TEXT) {
      setFileError('That file is far too big to be a ladder layout.');
      return;
    }
    file.text().then(
      (content) => {
        setFileError('');
        setText(content);
      },
      () => setFileError('That file could not be read.'),
    );
  };
  const drop = (event: DragEvent) => {
    event.preventDefault();
    takeFile(event.dataTransfer.files[0]);
  };
  const canApply = !fileError && read !== null && 'patches' in read && (read.summary?.total ?? 0) > 0;
  const apply = () => {
    if (!read || !('patches' in read) || !read.patches) return;
    updateMultipleSettings(layoutSettingsChanges(read.patches));
    onClose();
  };
  const status = fileError || (read ? ('error' in read ? read.error : read.status) : '');

  return (
    <Sheet
      title="Import a layout"
      onClose={onClose}
      initialFocus={box}
      testId="import-sheet"
      footer={<CancelOr label="Apply" disabled={!canApply} onCancel={onClose} onConfirm={apply} />}
    >
      <textarea
        ref={box}
        className="lb-import-box"
        aria-label="Paste a ladder code"
        placeholder="Paste a ladder code"
        data-testid="import-box"
        value={text}
        onChange={(e) => {
          setFileError('');
          setText(e.target.value);
        }}
      />
      <div className="lb-drop" data-testid="import-drop" onDragOver={(e) => e.preventDefault()} onDrop={drop}>
        Drop a layout file here, or{' '}
        <button type="button" onClick={() => picker.current?.click()}>
          Open a file
        </button>
        <input
          ref={picker}
          type="file"
          accept="application/json,.json"
          hidden
          tabIndex={-1}
          aria-label="Layout file"
          onChange={(e) => {
            takeFile(e.target.files?.[0]);
            e.target.value = '';
          }}
        />
      </div>
      {status ? (
        <p className="lb-status" role="status" data-testid="sheet-status">
          {status}
        </p>
      ) : null}
      {read?.skipped && !fileError ? <p className="lb-note">{read.skipped}</p> : null}
      {!fileError && read && 'summary' in read && read.summary && read.summary.total > 0 ? (
        <ChangeSummary summary={read.summary} />
      ) : null}
    </Sheet>
  );
}

function ResetSheet({ onClose }: { onClose: () => void }) {
  const { storedSettings, updateMultipleSettings } = useUserSettings();
  const patches = defaultLayoutPatches();
  const summary = summariseLayoutPatches(patches, storedSettings);
  const reset = () => {
    updateMultipleSettings(layoutSettingsChanges(patches));
    onClose();
  };
  return (
    <Sheet
      title="Back to the shipped ladder"
      onClose={onClose}
      testId="reset-sheet"
      footer={<CancelOr label="Reset the ladder" disabled={summary.total === 0} onCancel={onClose} onConfirm={reset} />}
    >
      {summary.total === 0 ? (
        <p>Your ladder is already exactly as it ships. Nothing to reset.</p>
      ) : (
        <ChangeSummary summary={summary} />
      )}
      <p className="lb-note">
        Only ladder settings. Your connection, hotkeys, sounds and stakes are not touched. Export first if you might
        want this layout back.
      </p>
    </Sheet>
  );
}

export function BuilderSheet({ sheet, onClose }: { sheet: SheetId | null; onClose: () => void }) {
  switch (sheet) {
    case 'export':
      return <ExportSheet onClose={onClose} />;
    case 'import':
      return <ImportSheet onClose={onClose} />;
    case 'reset':
      return <ResetSheet onClose={onClose} />;
    default:
      return null;
  }
}
