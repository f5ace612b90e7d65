// The general tab: language, the ladder designer entry, stakes and stake type,
// and the trading, privacy and window options.

import { useContext } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';

import { BetStakesContext } from '../../ladder/views/BetStakesProvider';
import { StakeRailEditor } from '../../ladder/views/StakeRail';
import { LANGUAGES, type LanguageCode } from '../../locales/i18n';
import { chooseLanguage, pickerLanguage } from '../../locales/language';
import { useModal } from '../../shell/modal';
import { CASHOUT_MODES, isPlainObject, resolveWindowPlacement, STAKE_TYPES } from '../defaults';
import { useUserSettings } from '../UserSettingsProvider';
import { SettingsSelect, SettingsSwitchCard, SettingsToggleRow } from './controls';

export const WINDOW_PLACEMENTS = ['inactive', 'autoSort', 'rememberLast'] as const;

/** The mode the select shows: "legacy" only for exactly that value. */
export const shownCashoutMode = (global: unknown): (typeof CASHOUT_MODES)[number] =>
  isPlainObject(global) && global.cashoutMode === 'legacy' ? 'legacy' : 'traditional';

export const shownStakeType = (marketGlobal: unknown): string => {
  const stored = isPlainObject(marketGlobal) ? marketGlobal.defaultStakeType : undefined;
  return typeof stored === 'string' && (STAKE_TYPES as readonly string[]).includes(stored) ? stored : 'liability';
};

const SECTION: React.CSSProperties = { display: 'flex', flexDirection: 'column', gap: 4, marginTop: 18 };

function Section({ title, action, children }: { title: string; action?: React.ReactNode; children: React.ReactNode }) {
  return (
    <section style={SECTION}>
      <header style={{ display: 'flex', justifyContent: 'space-between', alignItems: 'center' }}>
        <h3 style={{ margin: 0, fontSize: 14 }}>{title}</h3>
        {action}
      </header>
      {children}
    </section>
  );
}

/** A labelled row holding a control; `active` marks it while its choice is in force. */
function ControlRow({
  label,
  hint,
  title,
  active,
  children,
}: {
  label: string;
  hint?: string;
  title?: string;
  active: boolean;
  children: React.ReactNode;
}) {
  return (
    <div
      title={title}
      data-active={active}
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 10,
        padding: '8px 10px',
        borderLeft: `3px solid ${active ? '#0ea5e9' : 'transparent'}`,
      }}
    >
      <span style={{ flex: 1 }}>
        <span style={{ display: 'block' }}>{label}</span>
        {hint && <span style={{ display: 'block', fontSize: 12, opacity: 0.7 }}>{hint}</span>}
      </span>
      {children}
    </div>
  );
}

export function GeneralTab() {
  const { t, i18n } = useTranslation();
  const { settings, updateSettings, updateMultipleSettings } = useUserSettings();
  const { closeModal } = useModal();
  const navigate = useNavigate();
  const stakes = useContext(BetStakesContext);
  const global = isPlainObject(settings.global) ? settings.global : {};
  const marketGlobal = isPlainObject(settings.marketGlobal) ? settings.marketGlobal : {};
  const placement = resolveWindowPlacement(global);
  const cashout = shownCashoutMode(global);
  const language = pickerLanguage(settings);

  return (
    <div>
      <SettingsSelect<LanguageCode>
        name="language"
        label="settings.languageText"
        value={language}
        options={LANGUAGES.map((l) => ({
          value: l.code,
          label: (
            <span>
              <span aria-hidden>{l.flag}</span> {l.nativeName}
            </span>
          ),
        }))}
        onChange={(code) => void chooseLanguage(code, updateSettings, i18n)}
      />

      <button
        type="button"
        data-testid="open-ladder-builder"
        onClick={() => {
          closeModal();
          navigate('/ladder-builder');
        }}
        style={{ display: 'flex', flexDirection: 'column', alignItems: 'flex-start', marginTop: 18, width: '100%' }}
      >
        <span>
          Ladder Builder{' '}
          <span style={{ fontSize: 11, padding: '0 6px', borderRadius: 4, background: '#0ea5e9' }}>New</span>
        </span>
        <span style={{ fontSize: 12, opacity: 0.7 }}>Every ladder setting, with the real ladder in front of you.</span>
      </button>

      <Section title={t('market.betStakeValues')}>
        {/* The editor carries its own counter. */}
        {stakes ? <StakeRailEditor /> : null}
      </Section>

      <div style={{ marginTop: 18 }}>
        <SettingsSelect<string>
          name="stake-type"
          label="settings.defaultStakeType"
          value={shownStakeType(marketGlobal)}
          options={STAKE_TYPES.map((type) => ({ value: type, label: t(`market.betTypes.${type}`) }))}
          onChange={(type) => updateSettings('marketGlobal.defaultStakeType', type)}
        />
      </div>

      <div style={{ display: 'flex', gap: 10, marginTop: 18, flexWrap: 'wrap' }}>
        <SettingsSwitchCard path="marketGlobal.globalBetStakeMode" title={t('settings.globalBetStakeMode')} />
        <SettingsSwitchCard
          path="marketGlobal.showExchangeStakeOnOrders"
          title={t('settings.showExchangeStakeOnOrders')}
        />
      </div>

      <Section title="Trading & Privacy">
        <SettingsToggleRow path="global.cancelUnmatchedOnTrade" label="settings.cancelUnmatchedOnTrade" />
        <ControlRow
          label={t('settings.cashoutMode')}
          hint={t('settings.cashoutModeHint')}
          title={t('settings.cashoutModeTitle')}
          active={cashout === 'legacy'}
        >
          <SettingsSelect<string>
            name="cashout-mode"
            value={cashout}
            options={CASHOUT_MODES.map((mode) => ({ value: mode, label: t(`settings.cashoutModes.${mode}`) }))}
            onChange={(mode) => updateSettings('global.cashoutMode', mode)}
          />
        </ControlRow>
        <SettingsToggleRow path="global.plantSeveralHedges" label="settings.plantSeveralHedges" />
        <SettingsToggleRow path="global.autoMergeCompleteSets" label="settings.autoMergeCompleteSets" />
        <SettingsToggleRow path="global.sweepProtection" label="settings.sweepProtection" />
        <SettingsToggleRow path="global.blockMarketErrors" label="settings.blockMarketErrors" />
        <ControlRow label={t('settings.windowPlacement')} active={placement !== 'inactive'}>
          <SettingsSelect<string>
            name="window-placement"
            value={placement}
            options={WINDOW_PLACEMENTS.map((p) => ({ value: p, label: t(`settings.windowPlacements.${p}`) }))}
            onChange={(p) =>
              updateMultipleSettings([
                { path: 'global.windowPlacement', value: p },
                { path: 'global.sortInWindowOnOpen', value: p === 'autoSort' },
              ])
            }
          />
        </ControlRow>
        <SettingsToggleRow path="global.alwaysPinLadders" label="settings.alwaysPinLadders" />
        <SettingsToggleRow path="global.betsPanel" label="settings.betsPanel" />
        <SettingsToggleRow path="global.enableAutoScroll" label="settings.enableAutoScroll" />
        <SettingsToggleRow path="global.hideBalance" label="settings.hideBalance" />
        <SettingsToggleRow path="marketGlobal.exitPnlTakerPricing" label="market.settings.exitPnlTakerPricing" />
        <SettingsToggleRow
          path="marketGlobal.skipCloseWithPositionWarning"
          label="market.settings.skipCloseWithPositionWarning"
        />
        <SettingsToggleRow path="marketGlobal.dragToPlaceOnSeveralCells" label="settings.dragToPlaceOnSeveralCells" />
      </Section>

      <Section title="Market tools">
        <SettingsToggleRow path="tennis.matrixEnabled" label="Tennis matrix (beta)" plainLabel />
      </Section>
    </div>
  );
}
