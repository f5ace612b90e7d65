// The stake buttons of a ladder, their editor in the settings window, the
// typed custom stake and the stake-plan selector.

import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import {
  customStakeRestoreText,
  DEFAULT_CUSTOM_STAKE_VALUE,
  isCustomStake,
  isCustomStakeText,
  isStakePlan,
  MAX_BET_STAKES,
  OFFERED_STAKE_PLANS,
  parseStakeEdit,
  STAKE_PLAN_BADGES,
  STAKE_PLAN_SHORT,
  stakeButtonWidth,
  type CustomStake,
  type SelectedStake,
  type StakePlan,
} from '../stakes';
import { useBetStakes } from './BetStakesProvider';

export interface StakeRailProps {
  selectedBetStake: SelectedStake | undefined;
  setSelectedBetStake: (stake: SelectedStake) => void;
  editable?: boolean;
  leading?: ReactNode;
}

export function StakeRail({ selectedBetStake, setSelectedBetStake, editable = false, leading }: StakeRailProps) {
  const { t } = useTranslation();
  const { betStakeValues, updateStakeValue } = useBetStakes();
  const [editing, setEditing] = useState<number | null>(null);
  const [text, setText] = useState('');
  if (editable) return <StakeRailEditor />;
  const width = stakeButtonWidth(betStakeValues);

  const save = (id: number) => {
    const value = parseStakeEdit(text);
    setEditing(null);
    if (value === undefined) return;
    updateStakeValue(id, value);
    if (selectedBetStake && !isCustomStake(selectedBetStake) && selectedBetStake.id === id)
      setSelectedBetStake({ id, value });
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>, id: number) => {
    if (event.key === 'Enter') save(id);
    else if (event.key === 'Escape') setEditing(null);
  };

  return (
    <div className="flex flex-wrap gap-0.5" role="group">
      {leading}
      {betStakeValues.map((entry) =>
        editing === entry.id ? (
          <input
            key={entry.id}
            autoFocus
            aria-label={t('rail.editStake')}
            inputMode="decimal"
            style={{ width }}
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => onKey(e, entry.id)}
            onBlur={() => save(entry.id)}
          />
        ) : (
          <span key={entry.id} className="inline-flex">
            <button
              type="button"
              title={t('rail.doubleClickToEditStake')}
              aria-pressed={selectedBetStake?.id === entry.id}
              data-selected={selectedBetStake?.id === entry.id || undefined}
              style={{ minWidth: width }}
              onClick={() => editing === null && setSelectedBetStake(entry)}
              onDoubleClick={() => {
                setText(String(entry.value));
                setEditing(entry.id);
              }}
            >
              {entry.value}
            </button>
          </span>
        ),
      )}
    </div>
  );
}

/** The settings window's editor of the rail. */
export function StakeRailEditor() {
  const { t } = useTranslation();
  const { betStakeValues, updateStakeValue, addStake, removeStake } = useBetStakes();
  const [open, setOpen] = useState<number | null>(null);
  const [text, setText] = useState('');
  const cells = useRef(new Map<number, HTMLButtonElement | null>());
  const focusAfter = useRef<number | null>(null);
  const openAfterAdd = useRef(false);

  useEffect(() => {
    if (openAfterAdd.current) {
      openAfterAdd.current = false;
      const last = betStakeValues[betStakeValues.length - 1];
      if (last) {
        setText(String(last.value));
        setOpen(last.id);
      }
    }
    if (focusAfter.current !== null) {
      cells.current.get(focusAfter.current)?.focus();
      focusAfter.current = null;
    }
  }, [betStakeValues, open]);

  const save = (id: number, keepFocus: boolean) => {
    const value = parseStakeEdit(text);
    const entry = betStakeValues.find((e) => e.id === id);
    setOpen(null);
    if (keepFocus) focusAfter.current = id;
    if (value !== undefined && entry && entry.value !== value) updateStakeValue(id, value);
  };

  return (
    <div>
      <p>{t('rail.editorHelp')}</p>
      <div
        role="group"
        aria-label={t('market.betStakeValues')}
        style={{
          display: 'grid',
          gridTemplateColumns: 'repeat(auto-fill, minmax(56px, 1fr))',
          gap: 4,
          padding: 6,
          gridAutoRows: 34,
        }}
      >
        {betStakeValues.map((entry, index) =>
          open === entry.id ? (
            <span key={entry.id} className="inline-flex">
              <input
                autoFocus
                aria-label={t('rail.stakeAmount')}
                inputMode="decimal"
                value={text}
                onChange={(e) => setText(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') save(entry.id, true);
                  else if (e.key === 'Escape') {
                    setOpen(null);
                    focusAfter.current = entry.id;
                  }
                }}
                onBlur={(e) => {
                  if (!e.currentTarget.parentElement?.contains(e.relatedTarget as Node | null)) save(entry.id, false);
                }}
              />
              <button type="button" aria-label={t('rail.saveStake')} onClick={() => save(entry.id, true)}>
                ✓
              </button>
            </span>
          ) : (
            <span key={entry.id} className="relative inline-flex">
              <button
                ref={(el) => void cells.current.set(entry.id, el)}
                type="button"
                aria-label={t('rail.changeStake', { value: entry.value })}
                onClick={() => {
                  setText(String(entry.value));
                  setOpen(entry.id);
                }}
              >
                {entry.value}
              </button>
              {betStakeValues.length > 1 && (
                <button
                  type="button"
                  aria-label={t('rail.removeStakeValue', { value: entry.value })}
                  onClick={() => {
                    focusAfter.current = Math.min(index, betStakeValues.length - 2);
                    removeStake(entry.id);
                  }}
                >
                  ×
                </button>
              )}
            </span>
          ),
        )}
        {betStakeValues.length < MAX_BET_STAKES && (
          <button
            type="button"
            onClick={() => {
              openAfterAdd.current = true;
              addStake();
            }}
          >
            {t('rail.addStake')}
          </button>
        )}
      </div>
      <span aria-label={t('rail.stakeCount', { n: betStakeValues.length, max: MAX_BET_STAKES })}>
        {betStakeValues.length}/{MAX_BET_STAKES}
      </span>
    </div>
  );
}

export interface CustomStakeInputProps {
  selectedBetStake: SelectedStake | undefined;
  setSelectedBetStake: (stake: CustomStake) => void;
  variant?: 'default' | 'compact';
  style?: CSSProperties;
}

export function CustomStakeInput({
  selectedBetStake,
  setSelectedBetStake,
  variant = 'default',
  style,
}: CustomStakeInputProps) {
  const custom = isCustomStake(selectedBetStake) ? selectedBetStake : null;
  const [text, setText] = useState(custom ? String(custom.value) : String(DEFAULT_CUSTOM_STAKE_VALUE));
  const lastCustom = useRef<CustomStake | null>(custom);
  if (custom) lastCustom.current = custom;

  const selectTyped = (typed: string) => {
    const value = parseStakeEdit(typed);
    if (value !== undefined && value > 0) setSelectedBetStake({ id: 'custom', value });
  };

  return (
    <input
      type="text"
      inputMode="decimal"
      data-variant={variant}
      style={style}
      data-selected={(variant === 'compact' && custom !== null) || undefined}
      value={text}
      onChange={(e) => {
        const typed = e.target.value;
        if (!isCustomStakeText(typed)) return;
        setText(typed);
        if (custom) selectTyped(typed);
      }}
      onFocus={(e) => {
        e.currentTarget.select();
        selectTyped(text);
      }}
      onClick={(e) => e.currentTarget.select()}
      onBlur={() => {
        const restore = customStakeRestoreText(text, lastCustom.current);
        if (restore !== undefined) setText(restore);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === 'Escape') e.currentTarget.blur();
      }}
    />
  );
}

export interface StakePlanSelectorProps {
  marketDefinitions?: { betStakePlan?: unknown } | null;
  setMarketDefinitions?: (update: (previous: Record<string, unknown>) => Record<string, unknown>) => void;
  value?: StakePlan;
  onChange?: (plan: StakePlan) => void;
  hideTitle?: boolean;
  shorten?: boolean;
  compactSpacing?: boolean;
  variant?: 'default' | 'header';
}

export function StakePlanSelector({
  marketDefinitions,
  setMarketDefinitions,
  value,
  onChange,
  hideTitle = false,
  shorten = false,
  compactSpacing = false,
  variant = 'default',
}: StakePlanSelectorProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const current: StakePlan =
    value ?? (isStakePlan(marketDefinitions?.betStakePlan) ? marketDefinitions.betStakePlan : 'stake');
  const planText = (plan: StakePlan) => t(`market.betTypes.${plan}`);
  const choose = (plan: StakePlan) => {
    setOpen(false);
    if (onChange) onChange(plan);
    else setMarketDefinitions?.((previous) => ({ ...previous, betStakePlan: plan }));
  };
  const badge = STAKE_PLAN_BADGES[current];
  return (
    <span className={compactSpacing ? 'relative' : 'relative px-1'}>
      <button
        type="button"
        title={`${t('market.betType')}: ${planText(current)}`}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        {!hideTitle && variant !== 'header' && <span>{t('market.betType')}: </span>}
        {variant === 'header' ? (
          <span data-colour={badge.colour}>{badge.letter}</span>
        ) : shorten ? (
          STAKE_PLAN_SHORT[current]
        ) : (
          planText(current)
        )}
      </button>
      {open && (
        <span role="menu">
          {OFFERED_STAKE_PLANS.map((plan) => (
            <button
              key={plan}
              type="button"
              role="menuitem"
              aria-checked={plan === current}
              onClick={() => choose(plan)}
            >
              {planText(plan)}
            </button>
          ))}
        </span>
      )}
    </span>
  );
}
