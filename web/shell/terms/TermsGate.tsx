// The conditions-of-use screen over every window until the current version is
// accepted. The acceptance is shared state, so accepting in one window closes
// the gate in all of them; the post to the maker's service never holds the
// user up (a failure is queued and sent at the next start).

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';

import { invoke, processControl } from '../native';
import { TITLE_BAR_HEIGHT } from '../roles';
import { useStoredState } from '../useStoredState';
import { settledWithin } from '../windows/close-window';
import { SHUTDOWN_INTENT_WAIT_MS } from '../windows/shutdown';
import { flushPendingTermsAcceptance, postTermsAcceptance, type AcceptanceDeps } from './acceptance';
import { TERMS_DOCUMENT, TERMS_VERSION, type TermsBlock, type TermsDocument } from './terms-document';

export const ACCEPTED_TERMS_KEY = 'acceptedTiC';
/** Less than this much left to scroll counts as read to the end. */
export const END_SLACK_PX = 24;

/** The version a stored `acceptedTiC` stands for; null for anything unreadable. */
export function acceptedTermsVersion(stored: unknown): string | null {
  if (stored === true) return '1.0';
  if (typeof stored === 'string') return stored;
  if (typeof stored === 'object' && stored !== null) {
    const version = (stored as { version?: unknown }).version;
    if (typeof version === 'string') return version;
  }
  return null;
}

export interface TermsGateDeps {
  flush: () => Promise<unknown>;
  post: (acceptedAt: string) => Promise<unknown>;
  recordIntent: () => Promise<unknown>;
  exit: (code: number) => Promise<void>;
  now: () => Date;
}

/** The gate of a page: its acceptance posts, the shutdown intent and the process exit of the shell. */
export function pageTermsGateDeps(acceptance: AcceptanceDeps): TermsGateDeps {
  return {
    flush: () => flushPendingTermsAcceptance(acceptance),
    post: (acceptedAt) => postTermsAcceptance({ acceptedAt }, acceptance),
    recordIntent: () => invoke('record_shutdown_intent', { reason: 'eula-declined' }),
    exit: (code) => processControl.exit(code),
    now: () => new Date(),
  };
}

const quietly = (start: () => Promise<unknown>): void => {
  try {
    void start().catch(() => {});
  } catch {
    /* never disturbs the page */
  }
};

const HEADING_ID = 'terms-gate-heading';

const layer: CSSProperties = {
  position: 'fixed',
  top: TITLE_BAR_HEIGHT,
  left: 0,
  right: 0,
  bottom: 0,
  zIndex: 9000,
  background: 'rgba(0, 0, 0, 0.8)',
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  padding: 24,
  boxSizing: 'border-box',
};
// A fixed height, so that the text has to be scrolled to its end on any screen.
const panel: CSSProperties = {
  width: 'min(720px, 100%)',
  height: 'min(600px, 100%)',
  display: 'flex',
  flexDirection: 'column',
  background: '#1c1917',
  color: '#e7e5e4',
  borderRadius: 6,
  overflow: 'hidden',
};
const heading: CSSProperties = { margin: 0, padding: '12px 20px 8px', fontSize: 16 };
const body: CSSProperties = { flex: 1, minHeight: 0, overflowY: 'auto', padding: '4px 20px 16px', fontSize: 13 };
const footerRow: CSSProperties = { display: 'flex', gap: 8, borderTop: '1px solid #44403c', padding: 12 };
const footerText: CSSProperties = { flex: 1, alignSelf: 'center', fontSize: 12, color: '#a8a29e' };

function Block({ block }: { block: TermsBlock }) {
  switch (block.type) {
    case 'h2':
      return <h3 style={{ fontSize: 14, margin: '18px 0 6px' }}>{block.text}</h3>;
    case 'h3':
      return <h4 style={{ fontSize: 13, margin: '14px 0 4px' }}>{block.text}</h4>;
    case 'h4':
      return <h5 style={{ fontSize: 12, margin: '12px 0 2px' }}>{block.text}</h5>;
    case 'ul':
      return (
        <ul style={{ margin: '4px 0 8px', paddingLeft: 20 }}>
          {block.items.map((item) => (
            <li key={item}>{item}</li>
          ))}
        </ul>
      );
    default:
      return <p style={{ margin: '6px 0', lineHeight: 1.5 }}>{block.text}</p>;
  }
}

export interface TermsGateProps {
  deps: TermsGateDeps;
  document?: TermsDocument;
}

export function TermsGate({ deps, document = TERMS_DOCUMENT }: TermsGateProps) {
  const [stored, setStored] = useStoredState<unknown>(ACCEPTED_TERMS_KEY, false);
  const shown = acceptedTermsVersion(stored) !== TERMS_VERSION;
  const flushed = useRef(false);

  useEffect(() => {
    if (flushed.current) return;
    flushed.current = true;
    quietly(deps.flush);
  }, [deps]);

  if (!shown) return null;
  return <TermsDialog deps={deps} document={document} accept={setStored} />;
}

function TermsDialog({
  deps,
  document,
  accept,
}: {
  deps: TermsGateDeps;
  document: TermsDocument;
  accept: (value: { version: string; acceptedAt: string }) => void;
}) {
  const bodyRef = useRef<HTMLDivElement>(null);
  const [atEnd, setAtEnd] = useState(false);
  const [closing, setClosing] = useState(false);
  const declining = useRef(false);

  const checkEnd = useCallback(() => {
    const element = bodyRef.current;
    if (!element) return;
    if (element.scrollHeight - element.scrollTop - element.clientHeight < END_SLACK_PX) setAtEnd(true);
  }, []);

  useLayoutEffect(() => {
    checkEnd();
    window.addEventListener('resize', checkEnd);
    return () => window.removeEventListener('resize', checkEnd);
  }, [checkEnd]);

  const onAccept = () => {
    const acceptedAt = deps.now().toISOString();
    accept({ version: TERMS_VERSION, acceptedAt });
    quietly(() => deps.post(acceptedAt));
  };

  const onDecline = async () => {
    if (declining.current) return;
    declining.current = true;
    setClosing(true);
    await settledWithin(
      Promise.resolve().then(() => deps.recordIntent()),
      SHUTDOWN_INTENT_WAIT_MS,
    );
    try {
      await deps.exit(0);
    } catch (error) {
      console.error('Exit after EULA decline failed:', error);
      declining.current = false;
      setClosing(false);
    }
  };

  return (
    <div data-testid="terms-gate" style={layer}>
      <div role="dialog" aria-modal="true" aria-labelledby={HEADING_ID} style={panel}>
        <h2 id={HEADING_ID} style={heading}>
          {document.title}
        </h2>
        <div ref={bodyRef} data-testid="terms-body" style={body} onScroll={checkEnd}>
          {document.blocks.map((block, index) => (
            <Block key={index} block={block} />
          ))}
        </div>
        <div style={footerRow}>
          <span data-testid="terms-footer" style={footerText}>
            {atEnd ? 'You must accept these terms to use Zentavrill Ridivedaza.' : 'Scroll to the end to continue.'}
          </span>
          <button type="button" data-testid="terms-decline" disabled={closing} onClick={() => void onDecline()}>
            {closing ? 'Closing…' : 'Decline and exit'}
          </button>
          <button type="button" data-testid="terms-accept" className="primary" disabled={!atEnd} onClick={onAccept}>
            I accept
          </button>
        </div>
      </div>
    </div>
  );
}
