// The signed-in account's figures: portfolio, cash, what can be redeemed and
// any old-collateral USDC.e, with refresh on a click, the hide-balance eye,
// the settings button and log-out. Drawn only while signed in.

import { useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';

import { useCore } from '../../session/core/CoreProvider';
import { HOSTS } from '../../session/frontdoor/endpoints';
import { useUserSettings } from '../../settings/UserSettingsProvider';
import { openConfirm } from '../../shell/ConfirmModal';
import { openExternal } from '../../shell/native';
import { useWindowWidth } from '../../shell/useWindowWidth';
import { useAccount } from '../AccountProvider';
import { barFigures, barTooltip, refreshTitle, usesIcons } from './bar-figures';

const env = (import.meta.env ?? {}) as Record<string, unknown>;
/** The exchange's trading settings page (a setting: `VITE_TRADING_SETTINGS_URL`). */
export const TRADING_SETTINGS_URL =
  typeof env.VITE_TRADING_SETTINGS_URL === 'string' && env.VITE_TRADING_SETTINGS_URL.trim() !== ''
    ? env.VITE_TRADING_SETTINGS_URL.trim()
    : `${HOSTS.site}/settings?tab=trading`;

export const money = (value: number | null): string =>
  value === null ? '-- $' : `$${value.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;

const WARNING = '#f59e0b';
const REDEEM = '#facc15';

export function BalanceBar() {
  const { t } = useTranslation();
  const { isLoggedIn, logoutUser } = useCore();
  const { accountFunds, fetchAccountFunds, autoRedeemState } = useAccount();
  const { settings, updateSettings } = useUserSettings();
  const [refreshing, setRefreshing] = useState(false);
  // The window's width, not the bar's: the bar is only as wide as its figures.
  const width = useWindowWidth();
  if (!isLoggedIn) return null;

  const hidden = (settings.global as { hideBalance?: unknown } | undefined)?.hideBalance === true;
  const figures = barFigures(accountFunds);
  const icons = usesIcons(width);
  const title = refreshTitle(figures, t);
  const figureStyle: CSSProperties = {
    filter: hidden ? 'blur(5px)' : undefined,
    color: figures.stale ? WARNING : undefined,
    animation: refreshing ? 'zr-pulse 1s ease-in-out infinite' : undefined,
  };
  const refresh = async () => {
    if (refreshing) return;
    setRefreshing(true);
    try {
      await fetchAccountFunds();
    } finally {
      setRefreshing(false);
    }
  };
  const redeemWarn = figures.redeemable !== null && (autoRedeemState === 'off' || autoRedeemState === 'partial');

  return (
    <div
      data-testid="balance-bar"
      title={barTooltip(figures, money, t)}
      style={{ display: 'flex', alignItems: 'center', gap: 16, padding: '6px 12px', color: '#e7e5e4' }}
    >
      <style>{'@keyframes zr-pulse { 50% { opacity: 0.4; } }'}</style>
      <button type="button" data-testid="balance-portfolio" title={title} onClick={refresh} style={plain}>
        {icons ? '◔' : 'Portfolio'} <strong style={figureStyle}>{money(figures.portfolio)}</strong>
      </button>
      <button type="button" data-testid="balance-cash" title={title} onClick={refresh} style={plain}>
        {icons ? '$' : 'Cash'} <strong style={figureStyle}>{money(figures.cash)}</strong>
      </button>
      {figures.redeemable !== null && (
        <button
          type="button"
          data-testid="balance-redeemable"
          title={redeemWarn ? t(autoRedeemState === 'off' ? 'account.autoRedeemOff' : 'account.autoRedeemPartial') : ''}
          onClick={redeemWarn ? () => void openExternal(TRADING_SETTINGS_URL) : undefined}
          style={{ ...plain, cursor: redeemWarn ? 'pointer' : 'default' }}
        >
          {icons ? '↺' : 'Redeemable'}{' '}
          <strong
            style={{
              ...figureStyle,
              color: redeemWarn ? REDEEM : undefined,
              // Longhands: WebKit's shorthand drops the dotted style.
              textDecorationLine: redeemWarn ? 'underline' : undefined,
              textDecorationStyle: redeemWarn ? 'dotted' : undefined,
            }}
          >
            {money(figures.redeemable)}
          </strong>
        </button>
      )}
      {figures.usdcE !== null && (
        <span data-testid="balance-usdce" title={t('account.usdcENote')}>
          USDC.e <strong style={{ filter: figureStyle.filter }}>{money(figures.usdcE)}</strong>
        </span>
      )}
      <button
        type="button"
        data-testid="balance-eye"
        aria-pressed={hidden}
        onClick={() => updateSettings('global.hideBalance', !hidden)}
        style={plain}
      >
        {hidden ? '◌' : '◉'}
      </button>
      <button
        type="button"
        aria-label="Settings"
        onClick={() => window.dispatchEvent(new Event('open-settings-modal'))}
        style={plain}
      >
        ⚙
      </button>
      <button
        type="button"
        data-testid="balance-logout"
        onClick={() =>
          openConfirm({
            title: t('warnings.logoutTitle'),
            description: t('warnings.logoutDescription'),
            confirmText: t('warnings.logoutConfirm'),
            cancelText: t('shared.cancel'),
            confirmCallback: () => void logoutUser(),
            onClose: () => {},
          })
        }
        style={plain}
      >
        {t('warnings.logoutConfirm')}
      </button>
    </div>
  );
}

const plain: CSSProperties = {
  background: 'none',
  border: 'none',
  color: 'inherit',
  font: 'inherit',
  padding: 0,
  cursor: 'pointer',
};
