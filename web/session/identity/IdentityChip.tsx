// The header bar's trader identity: "Connecting…" until the identity is
// known, "Set your handle" without a nickname, else the nickname chip with
// the public id (blurred until asked for, copied on click).

import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'react-toastify';

import { useCore } from '../core/CoreProvider';
import { useUserSettings } from '../../settings/UserSettingsProvider';
import { useWindowWidth } from '../../shell/useWindowWidth';
import { openNicknameDialog } from './IdentityPrompts';
import { traderIdentity, useIdentity } from './page-identity';
import type { TraderIdentity } from './trader-identity';

export const HIDDEN_NAME = '•••••••';
export const MIN_CHIP_WIDTH = 800;

export function IdentityChip({
  service = traderIdentity,
  copy = (text: string) => navigator.clipboard.writeText(text),
}: {
  service?: TraderIdentity;
  copy?: (text: string) => Promise<void>;
}) {
  const { t } = useTranslation();
  const { isLoggedIn } = useCore();
  const width = useWindowWidth();
  const state = useIdentity(service);
  const { settings, updateSettings } = useUserSettings();
  const [idShown, setIdShown] = useState(false);

  if (!isLoggedIn || width < MIN_CHIP_WIDTH) return null;
  if (state.kind === 'unknown' || state.kind === 'no-wallet') {
    return (
      <span className="zv-identity-chip zv-identity-chip--quiet" data-testid="identity-chip">
        Connecting…
      </span>
    );
  }
  if (state.kind === 'no-nickname' || state.kind === 'error') {
    return (
      <button type="button" className="zv-identity-chip" data-testid="identity-set-handle" onClick={openNicknameDialog}>
        Set your handle
      </button>
    );
  }

  const hidden = (settings.global as { hideIdentity?: unknown } | undefined)?.hideIdentity === true;
  const copyId = () => {
    copy(state.publicId).then(
      () => void toast.success('Copied to clipboard', { autoClose: 1500 }),
      () => {},
    );
  };
  return (
    <span
      className={`zv-identity-chip${state.kind === 'confirmed-readonly' ? ' zv-identity-chip--readonly' : ''}`}
      data-testid="identity-chip"
      data-kind={state.kind}
    >
      <button
        type="button"
        className="zv-identity-name"
        data-testid="identity-name"
        title={hidden ? t('account.identityShow') : t('account.identityHide')}
        onClick={() => updateSettings('global.hideIdentity', !hidden)}
      >
        {hidden ? HIDDEN_NAME : state.nickname}
      </button>
      {!hidden && (
        <>
          <button
            type="button"
            className={`zv-identity-id${idShown ? '' : ' zv-identity-id--blurred'}`}
            data-testid="identity-public-id"
            onClick={copyId}
          >
            {state.publicId}
          </button>
          <button type="button" className="zv-identity-toggle" onClick={() => setIdShown(!idShown)}>
            {idShown ? 'Hide ID' : 'Show ID'}
          </button>
        </>
      )}
    </span>
  );
}
