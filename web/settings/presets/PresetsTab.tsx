// The presets tab of the settings window: the presets switch, the sport list,
// one card per market shape of the chosen sport, and for crypto the price
// format of up/down ladders. Every change is written at once.

import { useEffect, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';

import { displayOddsWithType } from '../../ladder/price-format';
import { cryptoPriceViewOf, isPlainObject } from '../defaults';
import { useUserSettings } from '../UserSettingsProvider';
import { SettingsSelect, SettingsToggleRow } from '../window/controls';
import type { MarketBucket } from './market-shape';
import {
  firstPresetSport,
  LAST_SPORT_KEY,
  moveShownSlot,
  presetCountOf,
  PRESET_SPORTS,
  presetSlots,
  presetSport,
  setPresetRecord,
  setSlotShown,
  shapeTitleKey,
  slotNameKey,
  slotsToPresetRecord,
  type EditorSlot,
  type PresetSport,
} from './preset-editor';
import { usualPriceFormat } from './presets';

const NARROW_WIDTH = 720;
const CRYPTO_EXAMPLE_PRICE = 0.62;
const CRYPTO_EXAMPLE_TICK = 0.01;
const FORMAT_LABELS = new Set(['cents', 'percentage', 'probability']);

function readLastSport(): string {
  try {
    return firstPresetSport(localStorage.getItem(LAST_SPORT_KEY));
  } catch {
    return firstPresetSport(null);
  }
}

function storeLastSport(id: string): void {
  try {
    localStorage.setItem(LAST_SPORT_KEY, id);
  } catch {
    // storage gone: the tab opens on football next time
  }
}

function useNarrow(): boolean {
  const [narrow, setNarrow] = useState(() => window.innerWidth < NARROW_WIDTH);
  useEffect(() => {
    const onResize = () => setNarrow(window.innerWidth < NARROW_WIDTH);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return narrow;
}

const CARD: React.CSSProperties = {
  borderWidth: 1,
  borderStyle: 'solid',
  borderColor: '#44403c',
  borderRadius: 8,
  padding: '10px 12px',
  display: 'flex',
  flexDirection: 'column',
  gap: 8,
};

const CHIP: React.CSSProperties = {
  display: 'inline-flex',
  alignItems: 'center',
  gap: 4,
  padding: '2px 4px 2px 10px',
  borderRadius: 14,
  background: '#292524',
  border: '1px solid #57534e',
};

function ShapeCard({
  sport,
  bucket,
  record,
  write,
}: {
  sport: string;
  bucket: MarketBucket;
  record: unknown;
  write: (slots: EditorSlot[] | null) => void;
}) {
  const { t } = useTranslation();
  const titleKey = shapeTitleKey(bucket);
  const title = titleKey ? t(titleKey) : bucket;
  const slotName = (slot: number) => {
    const key = slotNameKey(sport, bucket, slot);
    return key ? t(key) : `#${slot}`;
  };
  const hasPreset = isPlainObject(record) && Array.isArray(record.order) && record.order.length > 0;

  if (!hasPreset) {
    const setUp = () => write(presetSlots(null, bucket));
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      setUp();
    };
    return (
      <div
        role="button"
        tabIndex={0}
        data-shape={bucket}
        aria-label={`${title}: ${t('settings.presets.setUp')}`}
        onClick={setUp}
        onKeyDown={onKey}
        style={{ ...CARD, cursor: 'pointer', borderStyle: 'dashed' }}
      >
        <strong>{title}</strong>
        <span style={{ opacity: 0.7 }}>{t('settings.presets.setUp')}</span>
      </div>
    );
  }

  const slots = presetSlots(record, bucket);
  const shown = slots.filter((s) => s.shown);
  const hidden = slots.filter((s) => !s.shown);
  return (
    <div data-shape={bucket} style={CARD}>
      <header style={{ display: 'flex', alignItems: 'center', justifyContent: 'space-between' }}>
        <strong>{title}</strong>
        <button type="button" onClick={() => write(null)}>
          {t('settings.presets.reset')}
        </button>
      </header>
      <div style={{ display: 'flex', flexWrap: 'wrap', gap: 6, alignItems: 'center' }}>
        {shown.map((s, index) => (
          <span key={s.slot} data-slot={s.slot} style={CHIP}>
            <span>{slotName(s.slot)}</span>
            <button
              type="button"
              aria-label={t('settings.presets.moveLeft')}
              title={t('settings.presets.moveLeft')}
              disabled={index === 0}
              onClick={() => write(moveShownSlot(slots, index, -1))}
            >
              ‹
            </button>
            <button
              type="button"
              aria-label={t('settings.presets.moveRight')}
              title={t('settings.presets.moveRight')}
              disabled={index === shown.length - 1}
              onClick={() => write(moveShownSlot(slots, index, 1))}
            >
              ›
            </button>
            <button
              type="button"
              aria-label={t('settings.presets.remove')}
              title={t('settings.presets.remove')}
              disabled={shown.length === 1}
              onClick={() => write(setSlotShown(slots, s.slot, false))}
            >
              ✕
            </button>
          </span>
        ))}
        {hidden.map((s) => (
          <button
            key={s.slot}
            type="button"
            data-add-slot={s.slot}
            onClick={() => write(setSlotShown(slots, s.slot, true))}
          >
            {t('settings.presets.add', { what: slotName(s.slot) })}
          </button>
        ))}
      </div>
    </div>
  );
}

function CryptoPriceChooser() {
  const { t } = useTranslation();
  const { settings, updateMultipleSettings } = useUserSettings();
  const view = cryptoPriceViewOf(settings);
  const usual = usualPriceFormat(settings);
  const usualLabel = `crypto.priceView.formats.${FORMAT_LABELS.has(usual) ? usual : 'impliedOdds'}`;
  const choices = [
    { id: 'cents', label: t('crypto.priceView.formats.cents'), format: 'cents' },
    { id: 'standard', label: t('crypto.priceView.standard', { format: t(usualLabel) }), format: usual },
  ] as const;
  return (
    <section data-testid="crypto-price-view" style={{ ...CARD, marginTop: 12 }}>
      <strong>{t('crypto.priceView.label')}</strong>
      <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
        {choices.map((choice) => (
          <button
            key={choice.id}
            type="button"
            data-price-view={choice.id}
            aria-pressed={view === choice.id}
            onClick={() =>
              updateMultipleSettings([
                { path: 'crypto.priceView', value: choice.id },
                { path: 'crypto.priceViewChosen', value: true },
              ])
            }
            style={{
              display: 'flex',
              flexDirection: 'column',
              alignItems: 'flex-start',
              fontWeight: view === choice.id ? 600 : 400,
            }}
          >
            <span>{choice.label}</span>
            <span style={{ opacity: 0.7 }}>
              {displayOddsWithType(CRYPTO_EXAMPLE_PRICE, choice.format, CRYPTO_EXAMPLE_TICK)}
            </span>
          </button>
        ))}
      </div>
      <span style={{ fontSize: 12, opacity: 0.7 }}>{t('crypto.priceView.note')}</span>
    </section>
  );
}

export function PresetsTab() {
  const { t } = useTranslation();
  const { settings, updateSettings } = useUserSettings();
  const narrow = useNarrow();
  const [sportId, setSportId] = useState(readLastSport);
  const sport = presetSport(sportId) ?? PRESET_SPORTS[0]!;
  const section = isPlainObject(settings.marketPresets) ? settings.marketPresets : {};
  const bySport = isPlainObject(section.bySport) ? section.bySport : {};
  const sportName = (s: PresetSport) => (s.nameKey ? t(s.nameKey) : (s.name ?? s.id));

  const choose = (id: string) => {
    setSportId(id);
    storeLastSport(id);
  };
  const recordOf = (bucket: MarketBucket): unknown => {
    const buckets = Object.hasOwn(bySport, sport.id) ? bySport[sport.id] : undefined;
    return isPlainObject(buckets) && Object.hasOwn(buckets, bucket) ? buckets[bucket] : undefined;
  };
  const write = (bucket: MarketBucket, slots: EditorSlot[] | null) =>
    updateSettings(
      'marketPresets.bySport',
      setPresetRecord(bySport, sport.id, bucket, slots ? slotsToPresetRecord(slots) : null),
    );
  const tabLabel = (s: PresetSport) => {
    const count = presetCountOf(bySport, s.id);
    return (
      <span style={{ display: 'flex', alignItems: 'center', gap: 6, width: '100%' }}>
        <span aria-hidden>{s.icon}</span>
        <span style={{ flex: 1 }}>{sportName(s)}</span>
        {count > 0 && <span data-preset-count>{count}</span>}
      </span>
    );
  };

  return (
    <div data-testid="presets-tab" style={{ display: 'flex', flexDirection: 'column', gap: 12, marginTop: 12 }}>
      <SettingsToggleRow path="marketPresets.enabled" label="settings.presets.title" />
      <div style={{ display: 'flex', flexDirection: narrow ? 'column' : 'row', gap: 16 }}>
        {narrow ? (
          <SettingsSelect<string>
            name="preset-sport"
            label="settings.presets.sports"
            value={sport.id}
            options={PRESET_SPORTS.map((s) => ({ value: s.id, label: tabLabel(s) }))}
            onChange={choose}
          />
        ) : (
          <div
            role="tablist"
            aria-orientation="vertical"
            aria-label={t('settings.presets.sports')}
            style={{ display: 'flex', flexDirection: 'column', gap: 2, minWidth: 200 }}
          >
            {PRESET_SPORTS.map((s) => (
              <button
                key={s.id}
                type="button"
                role="tab"
                data-sport={s.id}
                aria-selected={s.id === sport.id}
                onClick={() => choose(s.id)}
                style={{ textAlign: 'left', fontWeight: s.id === sport.id ? 600 : 400 }}
              >
                {tabLabel(s)}
              </button>
            ))}
          </div>
        )}
        <div
          role={narrow ? undefined : 'tabpanel'}
          style={{ flex: 1, display: 'flex', flexDirection: 'column', gap: 10 }}
        >
          {sport.shapes.map((bucket) => (
            <ShapeCard
              key={`${sport.id}:${bucket}`}
              sport={sport.id}
              bucket={bucket}
              record={recordOf(bucket)}
              write={(slots) => write(bucket, slots)}
            />
          ))}
          {sport.id === 'crypto' && <CryptoPriceChooser />}
        </div>
      </div>
    </div>
  );
}
