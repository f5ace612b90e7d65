// The sounds tab's list of the user's own sounds: what each weighs, which
// events use it, play and remove, and the add button.

import { useTranslation } from 'react-i18next';
import { toast } from 'react-toastify';

import { useServices } from '../../orders/views/ServicesProvider';
import { isPlainObject } from '../defaults';
import { SOUND_EVENT_NAMES, soundUrlOf } from '../sounds/catalogue';
import { useUserSettings } from '../UserSettingsProvider';
import type { CustomSound } from './client';
import { useCustomSounds } from './CustomSoundsProvider';
import { useSoundFilePicker } from './useSoundFilePicker';

const MIB = 1_048_576;
const PREVIEW_VOLUME = 40;

/** "1.2 MB" from one MiB up, else whole KiB: "37 KB". */
export const soundSizeText = (bytes: number): string =>
  bytes >= MIB ? `${(bytes / MIB).toFixed(1)} MB` : `${Math.round(bytes / 1024)} KB`;

/** The events whose sound is this key. */
export function eventsUsing(settings: unknown, key: string): string[] {
  const section = isPlainObject(settings) && isPlainObject(settings.sound) ? settings.sound : {};
  return SOUND_EVENT_NAMES.filter((event) => {
    const entry = section[event];
    return isPlainObject(entry) && entry.sound === key;
  });
}

const byCount = (count: number, one: string, many: string, none: string) =>
  count === 1 ? one : count > 1 ? many : none;

function SoundRow({ sound, onRemove }: { sound: CustomSound; onRemove: () => void }) {
  const { t } = useTranslation();
  const { settings } = useUserSettings();
  const { soundService } = useServices();
  const count = eventsUsing(settings, sound.key).length;
  const use = byCount(
    count,
    t('settings.customSounds.usedByOne'),
    t('settings.customSounds.usedBy', { count }),
    t('settings.customSounds.unused'),
  );
  const removeTitle = byCount(
    count,
    t('settings.customSounds.removeHintUsedOne'),
    t('settings.customSounds.removeHintUsed', { count }),
    t('settings.customSounds.remove'),
  );
  const play = () => {
    const service = soundService as { play?: (url: string, volume: number) => void };
    service.play?.(soundUrlOf(sound.key), PREVIEW_VOLUME);
  };
  return (
    <li
      data-custom-sound={sound.id}
      data-active={count > 0}
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 10,
        padding: '6px 10px',
        borderLeft: `3px solid ${count > 0 ? '#0ea5e9' : 'transparent'}`,
      }}
    >
      <span style={{ flex: 1 }}>
        <span style={{ display: 'block' }}>{sound.name}</span>
        <span style={{ display: 'block', fontSize: 12, opacity: 0.7 }}>{`${soundSizeText(sound.bytes)} · ${use}`}</span>
      </span>
      <button type="button" title={t('settings.playSound')} aria-label={t('settings.playSound')} onClick={play}>
        ▶
      </button>
      <button type="button" title={removeTitle} aria-label={removeTitle} onClick={onRemove}>
        ✕
      </button>
    </li>
  );
}

export function CustomSoundsSection() {
  const { t } = useTranslation();
  const { settings, updateMultipleSettings } = useUserSettings();
  const { sounds, remove } = useCustomSounds();
  const picker = useSoundFilePicker();

  // The events go back to their default first, so no window is left
  // pointing at a file that is about to go.
  const removeSound = async (sound: CustomSound) => {
    const using = eventsUsing(settings, sound.key);
    if (using.length > 0) updateMultipleSettings(using.map((event) => ({ path: `sound.${event}.sound`, value: '' })));
    try {
      await remove(sound.id);
    } catch {
      toast.error(t('settings.customSounds.errorRemove'));
      return;
    }
    const count = using.length;
    toast.success(
      byCount(
        count,
        t('settings.customSounds.removedUsedOne', { name: sound.name }),
        t('settings.customSounds.removedUsed', { name: sound.name, count }),
        t('settings.customSounds.removed', { name: sound.name }),
      ),
    );
  };

  const addLabel = picker.checking ? t('settings.customSounds.checking') : t('settings.customSounds.add');
  return (
    <section data-testid="custom-sounds" style={{ marginTop: 18 }}>
      <h3 style={{ margin: 0, fontSize: 14 }}>{t('settings.customSounds.title')}</h3>
      <p style={{ margin: '2px 0 8px', fontSize: 12, opacity: 0.7 }}>{t('settings.customSounds.limits')}</p>
      {picker.element}
      {sounds.length === 0 ? (
        <p style={{ margin: '4px 0' }}>{t('settings.customSounds.empty')}</p>
      ) : (
        <ul style={{ listStyle: 'none', margin: 0, padding: 0 }}>
          {sounds.map((sound) => (
            <SoundRow key={sound.id} sound={sound} onRemove={() => void removeSound(sound)} />
          ))}
        </ul>
      )}
      <button
        type="button"
        data-testid="custom-sound-add"
        disabled={picker.checking}
        aria-busy={picker.checking}
        onClick={picker.open}
      >
        {addLabel}
      </button>
      <span role="status" aria-live="polite" style={{ position: 'absolute', width: 1, height: 1, overflow: 'hidden' }}>
        {picker.checking ? t('settings.customSounds.checking') : ''}
      </span>
    </section>
  );
}
