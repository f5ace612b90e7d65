// The header bar's button for a pending update; a click opens the update modal.
import { FiDownload } from 'react-icons/fi';

import { useModal } from '../modal';
import { useWindowWidth } from '../useWindowWidth';
import { UpdateModal } from './UpdateModal';
import { useUpdater } from './UpdaterContext';
import './updater.css';

export function updateButtonLabel(u: {
  version: string | null;
  isCritical: boolean;
  downloadState: { status: string; percent: number };
}): string {
  const { status, percent } = u.downloadState;
  if (status === 'ready') return `Restart for ${u.version ?? ''}`.trim();
  if (status === 'downloading') return `Downloading ${percent}%`;
  if (u.isCritical) return u.version ? `${u.version} Required` : 'Update Required';
  return u.version ? `${u.version} Ready` : 'Update Ready';
}

export function UpdateButton() {
  const updater = useUpdater();
  const { openModal } = useModal();
  const width = useWindowWidth();
  if (!updater.hasUpdate || width < 450) return null;
  const label = updateButtonLabel(updater);
  return (
    <button
      type="button"
      className={`zv-update-button zv-update-button--${updater.severity}`}
      data-testid="header-update-button"
      title={updater.isCritical ? 'Critical update — install now' : `Click to install ${updater.version ?? ''}`}
      aria-label={label}
      onClick={() => openModal({ Component: UpdateModal })}
    >
      <FiDownload aria-hidden />
      {width >= 600 && <span>{label}</span>}
    </button>
  );
}
