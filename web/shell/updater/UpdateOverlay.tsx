// The sign-in screen's offer of a pending update, and its progress.
import { useState } from 'react';

import { Logo } from '../logo';
import { useUpdater } from './UpdaterContext';
import './updater.css';

export function updateHeading(u: { version: string | null; isCritical: boolean; downloadState: { status: string } }) {
  const v = u.version ?? '';
  if (u.downloadState.status === 'ready') return `Restart to apply ${v}`;
  if (u.downloadState.status === 'downloading') return `Installing ${v}...`;
  if (u.downloadState.status === 'error') return 'Update failed';
  if (u.isCritical) return `Update required: ${v}`;
  return `Update available: ${v}`;
}

/** Hidden while the user is signed in, and after "Later" for the rest of the page's life. */
export function UpdateOverlay({ signedIn }: { signedIn: boolean }) {
  const updater = useUpdater();
  const [later, setLater] = useState(false);
  const { hasUpdate, currentVersion, downloadState, installAndRelaunch } = updater;
  const { status, percent, message } = downloadState;
  if (signedIn || later) return null;
  if (!hasUpdate && status !== 'downloading' && status !== 'ready' && status !== 'error') return null;
  const downloading = status === 'downloading';
  return (
    <div className="zv-update-overlay" data-testid="update-overlay" role="dialog" aria-modal="true">
      <div className="zv-update-card">
        <div className={downloading ? 'zv-update-bouncing' : undefined}>
          <Logo size={56} />
        </div>
        <h2>{updateHeading(updater)}</h2>
        {currentVersion && <div className="zv-update-from">from {currentVersion}</div>}
        {downloading && (
          <>
            <div className="zv-update-bar">
              <div style={{ width: `${percent}%` }} />
            </div>
            <div className="zv-update-progress-text">{percent}% — please don&apos;t close the app.</div>
          </>
        )}
        {status === 'error' && message && (
          <div className="zv-update-error" data-testid="update-error">
            {message}
          </div>
        )}
        {!downloading && (
          <div className="zv-update-actions">
            <button type="button" onClick={() => setLater(true)}>
              Later
            </button>
            <button type="button" className="zv-update-main" onClick={() => void installAndRelaunch()}>
              {status === 'ready' ? 'Restart Now' : status === 'error' ? 'Retry' : 'Install Now'}
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
