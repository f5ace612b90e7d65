// The sidebar: the range menu (the presets and "custom", with two date
// pickers while custom) and the list of views.

import { TZDate } from '@date-fns/tz';
import { useState } from 'react';
import { DayPicker } from 'react-day-picker';
import 'react-day-picker/style.css';
import { useTranslation } from 'react-i18next';
import type { IconType } from 'react-icons';
import { FiCalendar } from 'react-icons/fi';

import { TitledPanel } from '../../../navigator/views/TitledPanel';
import { DATE_PRESETS, dayKeyOf, dayStartOf, type RangePreset } from '../computations';
import { dayKeyText } from './format';
import { OrderMenu, useOutsidePress } from './pieces';

const RANGE_ENTRIES: readonly RangePreset[] = [...DATE_PRESETS, 'custom'];

const localZone = () => Intl.DateTimeFormat().resolvedOptions().timeZone;

export function DatePicker({
  label,
  value,
  onChange,
  testId,
}: {
  label: string;
  value: string | null;
  onChange: (key: string) => void;
  testId: string;
}) {
  const { t, i18n } = useTranslation();
  const [open, setOpen] = useState(false);
  const box = useOutsidePress(open, () => setOpen(false));
  const zone = localZone();
  const day = dayStartOf(value);
  const selected = day ? new TZDate(day.getFullYear(), day.getMonth(), day.getDate(), zone) : undefined;
  const text = dayKeyText(value, i18n.language, { month: 'short', day: 'numeric', year: 'numeric' });
  return (
    <div className="zv-an-picker" ref={box} data-testid={testId}>
      <span className="zv-an-dim">{label}</span>
      <button type="button" className="zv-an-menu-button" onClick={() => setOpen((o) => !o)}>
        <FiCalendar aria-hidden="true" />
        <span>{text ?? t('analytics.pickDate')}</span>
      </button>
      {open && (
        <div className="zv-an-popup">
          <DayPicker
            mode="single"
            timeZone={zone}
            weekStartsOn={1}
            numberOfMonths={1}
            selected={selected}
            defaultMonth={selected}
            onSelect={(date) => {
              const key = date ? dayKeyOf(date) : null;
              if (key) onChange(key);
              setOpen(false);
            }}
          />
        </div>
      )}
    </div>
  );
}

export interface ViewEntry<K extends string> {
  id: K;
  label: string;
  icon: IconType;
}

export function Sidebar<K extends string>({
  preset,
  onPreset,
  dateFrom,
  dateTo,
  onCustom,
  views,
  view,
  onView,
}: {
  preset: RangePreset;
  onPreset: (preset: RangePreset) => void;
  dateFrom: string | null;
  dateTo: string | null;
  onCustom: (dateFrom: string | null, dateTo: string | null) => void;
  views: readonly ViewEntry<K>[];
  view: K;
  onView: (view: K) => void;
}) {
  const { t } = useTranslation();
  return (
    <aside className="zv-an-sidebar">
      <TitledPanel title={t('analytics.dateRange')}>
        <OrderMenu
          options={RANGE_ENTRIES.map((key) => ({ key, label: t(`analytics.range.${key}`) }))}
          value={preset}
          onChange={onPreset}
          icon={FiCalendar}
          testId="range-menu"
        />
        {preset === 'custom' && (
          <>
            <DatePicker
              label={t('analytics.dateFrom')}
              value={dateFrom}
              onChange={(key) => onCustom(key, dateTo)}
              testId="date-from"
            />
            <DatePicker
              label={t('analytics.dateTo')}
              value={dateTo}
              onChange={(key) => onCustom(dateFrom, key)}
              testId="date-to"
            />
          </>
        )}
      </TitledPanel>
      <TitledPanel title={t('analytics.view')}>
        <nav className="zv-an-views">
          {views.map(({ id, label, icon: Icon }) => (
            <button
              type="button"
              key={id}
              className={`zv-an-view${id === view ? ' zv-an-view--on' : ''}`}
              aria-current={id === view ? 'page' : undefined}
              data-view={id}
              onClick={() => onView(id)}
            >
              <Icon aria-hidden="true" />
              <span>{label}</span>
            </button>
          ))}
        </nav>
      </TitledPanel>
    </aside>
  );
}
