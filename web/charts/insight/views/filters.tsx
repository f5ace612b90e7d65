// The filters both tabs share: "Smart money" and "Hide bots" with their
// threshold editors, and, on the holders tab, the P&L tier and age filter.

import { useState, type CSSProperties, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { shortMoney, tradeCountText } from '../formats';
import { thresholdInput, TIER_COLOURS, type AgeGroup, type TagThresholds } from '../tags';
import { toggle } from './insight-parts';

export type ThresholdsEdit = (patch: Partial<TagThresholds>) => void;

/** A threshold field: taken on Enter or on leaving it when valid, else back to the stored value. */
function ThresholdField({
  field,
  label,
  prefix,
  stored,
  edit,
}: {
  field: keyof TagThresholds;
  label: string;
  prefix?: string;
  stored: number;
  edit: ThresholdsEdit;
}) {
  const [typed, setTyped] = useState(String(stored));
  const [shown, setShown] = useState(stored);
  if (shown !== stored) {
    setShown(stored);
    setTyped(String(stored));
  }
  const take = () => {
    const v = thresholdInput(field, typed);
    if (v === null) setTyped(String(stored));
    else edit({ [field]: v });
  };
  return (
    <label style={{ display: 'flex', alignItems: 'center', gap: 4 }}>
      <span>{label}</span>
      {prefix}
      <input
        value={typed}
        inputMode="decimal"
        data-testid={`insight-threshold-${field}`}
        onChange={(e) => setTyped(e.target.value.replace(/[^0-9.]/g, ''))}
        onKeyDown={(e) => e.key === 'Enter' && take()}
        onBlur={take}
        style={input}
      />
    </label>
  );
}

function Menu({ title, children, testId }: { title: string; children: ReactNode; testId: string }) {
  const [open, setOpen] = useState(false);
  return (
    <span style={{ position: 'relative' }}>
      <button
        type="button"
        aria-expanded={open}
        title={title}
        style={{ ...toggle, padding: '2px 5px' }}
        onClick={() => setOpen((o) => !o)}
        data-testid={testId}
      >
        ⚙
      </button>
      {open && <div style={popup}>{children}</div>}
    </span>
  );
}

export interface TierFilter {
  hiddenTiers: readonly number[];
  hiddenAges: readonly AgeGroup[];
  set: (tiers: number[], ages: AgeGroup[]) => void;
}

const flip = <T,>(list: readonly T[], v: T): T[] => (list.includes(v) ? list.filter((x) => x !== v) : [...list, v]);

export function FilterBar({
  smart,
  hideBots,
  setSmart,
  setHideBots,
  thresholds,
  editThresholds,
  tiers,
  children,
}: {
  smart: boolean;
  hideBots: boolean;
  setSmart: (on: boolean) => void;
  setHideBots: (on: boolean) => void;
  thresholds: TagThresholds;
  editThresholds: ThresholdsEdit;
  tiers?: TierFilter;
  children?: ReactNode;
}) {
  const { t } = useTranslation();
  const [tiersOpen, setTiersOpen] = useState(false);
  const on = (v: boolean): CSSProperties => ({ ...toggle, background: v ? '#334155' : 'transparent' });
  return (
    <div style={bar} data-testid="insight-filters">
      <button
        type="button"
        aria-pressed={smart}
        style={on(smart)}
        onClick={() => setSmart(!smart)}
        data-testid="insight-filter-smart"
        title={`Smart money: P&L ${shortMoney(thresholds.smartPnl)}+ and ${tradeCountText(thresholds.smartTrades)}+ trades`}
      >
        {t('sonar.smartMoney')}
      </button>
      <Menu title={t('sonar.settings')} testId="insight-smart-settings">
        <ThresholdField
          field="smartPnl"
          label={t('sonar.pnlAtLeast')}
          prefix="$"
          stored={thresholds.smartPnl}
          edit={editThresholds}
        />
        <ThresholdField
          field="smartTrades"
          label={t('sonar.tradesAtLeast')}
          stored={thresholds.smartTrades}
          edit={editThresholds}
        />
        <div style={note}>Trades: the number Ridivedaza shows, one per market traded.</div>
      </Menu>
      <button
        type="button"
        aria-pressed={hideBots}
        style={on(hideBots)}
        onClick={() => setHideBots(!hideBots)}
        data-testid="insight-filter-bots"
        title={`Bot: ${tradeCountText(thresholds.botTrades)}+ trades`}
      >
        {t('sonar.hideBots')}
      </button>
      <Menu title={t('sonar.settings')} testId="insight-bot-settings">
        <ThresholdField
          field="botTrades"
          label={t('sonar.tradesAtLeast')}
          stored={thresholds.botTrades}
          edit={editThresholds}
        />
        <div style={note}>Trades: the number Ridivedaza shows, one per market traded.</div>
      </Menu>
      {tiers && (
        <span style={{ position: 'relative' }}>
          <button
            type="button"
            aria-expanded={tiersOpen}
            style={on(tiers.hiddenTiers.length > 0 || tiers.hiddenAges.length > 0)}
            onClick={() => setTiersOpen((o) => !o)}
            title={t('sonar.pnlAgeTitle')}
            data-testid="insight-filter-tiers"
          >
            P&amp;L / age
          </button>
          {tiersOpen && (
            <div style={popup}>
              <b>{t('sonar.pnlHeading')}</b>
              {TIER_COLOURS.map((colour, i) => (
                <label key={colour} style={{ display: 'flex', gap: 4 }}>
                  <input
                    type="checkbox"
                    checked={!tiers.hiddenTiers.includes(i)}
                    onChange={() => tiers.set(flip(tiers.hiddenTiers, i), [...tiers.hiddenAges])}
                  />
                  <span style={{ color: colour }}>●</span> {t(`sonar.tier${i}`)}
                </label>
              ))}
              <b>{t('sonar.ageHeading')}</b>
              {(['recent', 'older'] as const).map((g) => (
                <label key={g} style={{ display: 'flex', gap: 4 }}>
                  <input
                    type="checkbox"
                    checked={!tiers.hiddenAges.includes(g)}
                    onChange={() => tiers.set([...tiers.hiddenTiers], flip(tiers.hiddenAges, g))}
                  />
                  {g === 'recent' ? 'Recent · under 1 month' : 'Older · 1 month+'}
                </label>
              ))}
            </div>
          )}
        </span>
      )}
      {children}
    </div>
  );
}

const bar: CSSProperties = {
  display: 'flex',
  flexWrap: 'wrap',
  alignItems: 'center',
  gap: 4,
  padding: '4px 8px',
  borderBottom: '1px solid #1e293b',
};
const popup: CSSProperties = {
  position: 'absolute',
  top: '100%',
  left: 0,
  zIndex: 10,
  display: 'flex',
  flexDirection: 'column',
  gap: 4,
  minWidth: 200,
  padding: 8,
  background: '#111827',
  border: '1px solid #334155',
};
const input: CSSProperties = {
  width: 90,
  background: '#0b0f17',
  color: '#e2e8f0',
  border: '1px solid #334155',
  fontSize: 12,
};
const note: CSSProperties = { opacity: 0.7, fontSize: 11 };
