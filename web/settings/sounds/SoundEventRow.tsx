// One event of the sounds tab: its switch, sound picker, play button and volume.

import { useTranslation } from 'react-i18next';
import { toast } from 'react-toastify';

import { useServices } from '../../orders/views/ServicesProvider';
import { useWindowWidth } from '../../shell/useWindowWidth';
import { useCustomSounds } from '../custom-sounds/CustomSoundsProvider';
import { isCustomSoundKey } from '../custom-sounds/keys';
import { useSoundFilePicker } from '../custom-sounds/useSoundFilePicker';
import { isPlainObject } from '../defaults';
import { useUserSettings } from '../UserSettingsProvider';
import { SettingsSelect, Switch, type SelectEntry } from '../window/controls';
import { BUILT_IN_SOUNDS, SOUND_EVENTS, soundUrlOf, type SoundEvent } from './catalogue';

export const NARROW_WIDTH = 880;
export const DEFAULT_VOLUME = 15;

/** The writes a volume change makes: reaching 0 switches the event off, leaving 0 switches it on. */
export function volumeChanges(event: string, on: boolean, previous: number, next: number) {
  const changes: { path: string; value: unknown }[] = [{ path: `sound.${event}.volume`, value: next }];
  if (next === 0 && on) changes.push({ path: `sound.${event}.on`, value: false });
  else if (previous === 0 && next > 0 && !on) changes.push({ path: `sound.${event}.on`, value: true });
  return changes;
}

type PlayFn = (url?: string, volume?: unknown, onLoadError?: () => void) => void;

export function SoundEventRow({ event }: { event: SoundEvent }) {
  const { t } = useTranslation();
  const { settings, updateSettings, updateMultipleSettings } = useUserSettings();
  const { soundService } = useServices();
  const { sounds } = useCustomSounds();
  const narrow = useWindowWidth() < NARROW_WIDTH;
  const picker = useSoundFilePicker((added) => updateSettings(`sound.${event}.sound`, added.key));

  const section = isPlainObject(settings.sound) ? settings.sound : {};
  const entry = isPlainObject(section[event]) ? section[event] : {};
  const on = Boolean(entry.on);
  const volume = typeof entry.volume === 'number' ? entry.volume : DEFAULT_VOLUME;
  const sound = typeof entry.sound === 'string' ? entry.sound : '';
  const label = t(`settings.${event}`);

  const options: SelectEntry<string>[] = [{ value: '', label: 'Default' }];
  if (sounds.length > 0) {
    options.push({ header: t('settings.customSounds.groupCustom') });
    for (const custom of sounds) options.push({ value: custom.key, label: custom.name });
  }
  options.push({ header: t('settings.customSounds.groupBuiltIn') });
  for (const builtIn of BUILT_IN_SOUNDS) options.push(builtIn);

  const playNow = () => {
    const service = soundService as Record<string, unknown>;
    const url = soundUrlOf(sound);
    const operation = service[SOUND_EVENTS[event].operation];
    if (url && typeof service.play === 'function') (service.play as PlayFn)(url, volume);
    else if (typeof operation === 'function') (operation as PlayFn).call(service, undefined, volume);
    else toast.error(t('settings.soundNotFound'));
  };

  return (
    <div
      data-sound-event={event}
      style={{
        display: 'flex',
        flexDirection: narrow ? 'column' : 'row',
        alignItems: narrow ? 'stretch' : 'center',
        gap: 10,
        padding: '8px 10px',
        borderBottom: '1px solid #292524',
      }}
    >
      <div
        role="button"
        tabIndex={0}
        data-setting={`sound.${event}.on`}
        onClick={() => updateSettings(`sound.${event}.on`, null, true)}
        style={{ display: 'flex', alignItems: 'center', gap: 10, flex: 1, cursor: 'pointer' }}
      >
        <Switch on={on} label={label} />
        <span>{label}</span>
      </div>
      <div style={{ display: 'flex', alignItems: 'center', gap: 10, flexWrap: 'wrap' }}>
        <SettingsSelect
          name={`sound-${event}`}
          value={sound}
          options={options}
          onChange={(value) => updateSettings(`sound.${event}.sound`, value)}
          renderValue={(value) => (isCustomSoundKey(value) ? t('settings.customSounds.missingShort') : 'Default')}
          footer={{ label: t('settings.customSounds.addInline'), onSelect: picker.open }}
        />
        {picker.element}
        <button type="button" title={t('settings.playSound')} aria-label={t('settings.playSound')} onClick={playNow}>
          ▶
        </button>
        <input
          type="range"
          min={0}
          max={100}
          value={volume}
          aria-label={label}
          data-volume={event}
          onChange={(e) => updateMultipleSettings(volumeChanges(event, on, volume, Number(e.currentTarget.value)))}
        />
        <span style={{ minWidth: 28, textAlign: 'right' }}>{volume}</span>
      </div>
    </div>
  );
}
