// The main window's header bar: home, My Predicts, the trader's identity and
// account, the product and its version, the update button, the community
// links and the minimised-status chip; the status banner sits under it.

import { useEffect, useState, type MouseEvent } from 'react';
import { FaDiscord, FaTelegramPlane } from 'react-icons/fa';
import { FiClipboard, FiHome } from 'react-icons/fi';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';

import { AccountChip } from '../../account/AccountChip';
import { useCore } from '../../session/core/CoreProvider';
import { OUTSIDE_PAGES } from '../../session/frontdoor/endpoints';
import { IdentityChip } from '../../session/identity/IdentityChip';
import { getAppVersion, openExternal, windowControls } from '../../shell/native';
import { UpdateButton } from '../../shell/updater/UpdateButton';
import { useWindowWidth } from '../../shell/useWindowWidth';
import { StatusBanner } from '../status/StatusBanner';
import { StatusChip } from '../status/StatusChip';
import './header.css';

export const PRODUCT_NAME = 'Zentavrill Ridivedaza';
export const HEADER_HEIGHT = 44;

const COMMUNITY = [
  { id: 'telegram', name: 'Telegram', Icon: FaTelegramPlane, address: OUTSIDE_PAGES.telegram },
  { id: 'discord', name: 'Discord', Icon: FaDiscord, address: OUTSIDE_PAGES.discord },
] as const;

function useAppVersion(): string {
  const [version, setVersion] = useState('');
  useEffect(() => {
    let live = true;
    getAppVersion().then(
      (v) => live && typeof v === 'string' && setVersion(v),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}

function openQuietly(address: string): void {
  try {
    openExternal(address).catch(() => {});
  } catch {
    // a failed open is ignored
  }
}

// The bar moves the window, except where the press lands on a control.
function startDrag(event: MouseEvent) {
  if (event.button !== 0 || (event.target as Element).closest('button, a, input, [role="button"]')) return;
  try {
    void windowControls()
      .startDragging()
      .catch(() => {});
  } catch {
    // no shell: nothing to drag
  }
}

export function MainHeaderBar() {
  const navigate = useNavigate();
  const { isLoggedIn } = useCore();
  const width = useWindowWidth();
  const version = useAppVersion();
  const product = version ? `${PRODUCT_NAME} ${version}` : PRODUCT_NAME;
  const { t } = useTranslation();
  const myPredicts = t('analytics.myBets');
  const toMyBets = () => void navigate('/my-bets');
  return (
    <header className="zv-header" data-testid="main-header">
      <div className="zv-header__bar" data-drag-region="" onMouseDown={startDrag} style={{ height: HEADER_HEIGHT }}>
        <button
          type="button"
          className="zv-header__icon"
          data-testid="header-home"
          aria-label="Go to home"
          title="Go to home"
          onClick={() => void navigate('/')}
        >
          <FiHome aria-hidden />
        </button>
        {width < 640 && (
          <button
            type="button"
            className="zv-header__icon"
            data-testid="header-my-predicts-icon"
            aria-label={myPredicts}
            title={myPredicts}
            onClick={toMyBets}
          >
            <FiClipboard aria-hidden />
          </button>
        )}
        <IdentityChip />
        <span className="zv-header__product" data-testid="header-product" title={product}>
          {!isLoggedIn && width >= 800 ? product : ''}
        </span>
        <span className="zv-header__drag" />
        <UpdateButton />
        {width >= 540 &&
          COMMUNITY.map(({ id, name, Icon, address }) => (
            <button
              key={id}
              type="button"
              className="zv-header__icon"
              data-testid={`header-${id}`}
              aria-label={name}
              title={name}
              onClick={() => openQuietly(address)}
            >
              <Icon aria-hidden />
            </button>
          ))}
        {width >= 640 && (
          <button type="button" className="zv-header__button" data-testid="header-my-predicts" onClick={toMyBets}>
            <FiClipboard aria-hidden />
            <span>{myPredicts}</span>
          </button>
        )}
        <StatusChip />
        <AccountChip />
      </div>
      <StatusBanner />
    </header>
  );
}
