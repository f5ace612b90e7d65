// The header button's modal: the versions, the progress and one main button.
import { FiX } from 'react-icons/fi';

import { useModal } from '../modal';
import { useUpdater } from './UpdaterContext';
import './updater.css';

export function UpdateModal() {
  const { closeModal } = useModal();
  const { isCritical, currentVersion, version, downloadState, installAndRelaunch } = useUpdater();
  const { status, percent, message } = downloadState;
  const downloading = status === 'downloading';
  const main =
    status === 'ready'
      ? 'Restart Now'
      : downloading
        ? `Downloading ${percent}%`
        : status === 'error'
          ? 'Retry'
          : 'Download';
  return (
    <div className="zv-update-modal handle" data-testid="update-modal">
      <div className="zv-update-modal__head">
        <span className={`zv-update-dot${isCritical ? ' zv-update-dot--critical' : ''}`} />
        <h3>{isCritical ? 'Update Required' : 'Update Ready'}</h3>
        {!isCritical && !downloading && (
          <button type="button" aria-label="Close" onClick={closeModal}>
            <FiX aria-hidden />
          </button>
        )}
      </div>
      <div className="zv-update-modal__versions">
        {currentVersion ?? 'current'} → {version ?? 'new'}
      </div>
      {downloading && (
        <>
          <div className="zv-update-bar">
            <div style={{ width: `${percent}%` }} />
          </div>
          <div className="zv-update-progress-text">Please don&apos;t close the app.</div>
        </>
      )}
      {status === 'error' && message && <div className="zv-update-error">{message}</div>}
      <div className="zv-update-actions">
        <button
          type="button"
          className="zv-update-main"
          disabled={downloading}
          onClick={() => void installAndRelaunch()}
        >
          {main}
        </button>
        {!downloading && (
          <button type="button" onClick={closeModal}>
            {isCritical ? 'Later' : 'Remind me later'}
          </button>
        )}
      </div>
    </div>
  );
}
