// The settings window's sounds tab: the master switch, one row per event and
// the user's own sounds.

import { CustomSoundsSection } from '../custom-sounds/CustomSoundsSection';
import { SettingsToggleRow } from '../window/controls';
import { SOUND_TAB_EVENTS } from './catalogue';
import { SoundEventRow } from './SoundEventRow';

export function SoundsTab() {
  return (
    <div data-testid="sounds-tab">
      <SettingsToggleRow path="sound.active" label="settings.soundActive" />
      <section style={{ marginTop: 18 }}>
        <h3 style={{ margin: '0 0 6px', fontSize: 14 }}>Event Sounds</h3>
        {SOUND_TAB_EVENTS.map((event) => (
          <SoundEventRow key={event} event={event} />
        ))}
      </section>
      <CustomSoundsSection />
    </div>
  );
}
