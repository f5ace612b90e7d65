// The hidden file input through which a sound file is chosen and added. Its
// value is cleared after each choice, so the same file can be chosen again.

import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'react-toastify';

import { SOUND_FILE_ACCEPT } from './checks';
import type { CustomSound } from './client';
import { useCustomSounds } from './CustomSoundsProvider';
import { customSoundMessageKey } from './keys';

export function useSoundFilePicker(onAdded?: (sound: CustomSound) => void) {
  const { t } = useTranslation();
  const { add } = useCustomSounds();
  const [checking, setChecking] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  const onChange = async (event: React.ChangeEvent<HTMLInputElement>) => {
    const target = event.currentTarget;
    const file = target.files?.[0];
    target.value = '';
    if (!file) return;
    setChecking(true);
    try {
      const sound = await add(file);
      onAdded?.(sound);
    } catch (error) {
      toast.error(t(customSoundMessageKey(error)));
    } finally {
      setChecking(false);
    }
  };

  const element = (
    <input
      ref={input}
      type="file"
      accept={SOUND_FILE_ACCEPT}
      hidden
      data-testid="custom-sound-file"
      onChange={(event) => void onChange(event)}
    />
  );
  return { element, open: () => input.current?.click(), checking };
}
