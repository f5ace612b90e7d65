// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const toast = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
vi.mock('react-toastify', async (original) => ({
  ...(await original<typeof import('react-toastify')>()),
  toast: Object.assign(vi.fn(), toast),
}));
vi.mock('../../shell/native', async () => (await import('../../shell/test-support/fake-native')).fakeNative);

import { createFakeBus } from '../../shell/test-support/fake-bus';
import { createWindowEventHook } from '../../shell/useWindowEvent';
import { settingsPage } from '../test-support/settings-page';
import { MAX_SOUND_BYTES, validateAndUploadSound, type SoundMeasures } from './checks';
import { customSoundClient, messageOfBackEndError, type Invoke } from './client';
import { SoundsTab } from '../sounds/SoundsTab';
import { CustomSoundsSection } from './CustomSoundsSection';
import { createCustomSoundsProvider, useCustomSounds, CUSTOM_SOUNDS_CHANGED } from './CustomSoundsProvider';
import { CustomSoundError, customSoundMessageKey } from './keys';

const PATIENT = { timeout: 5_000 };

afterEach(cleanup);
beforeEach(() => {
  toast.error.mockClear();
  toast.success.mockClear();
});

const fileOf = (name: string, size: number, text = '') =>
  new File([text.length > 0 ? text : new Uint8Array(size)], name, { type: '' });

/** The page's measures as a test sets them: each a spy, so the test sees whether it ran. */
function measures(metadata: number | null, decoded: number | 'refused' | null) {
  return {
    metadataDuration: vi.fn(() => Promise.resolve(metadata)),
    decodedDuration:
      decoded === null
        ? null
        : vi.fn(() => (decoded === 'refused' ? Promise.reject(new Error('not audio')) : Promise.resolve(decoded))),
  } satisfies SoundMeasures;
}

const failureOf = (attempt: Promise<unknown>) =>
  attempt.then(
    () => 'sent',
    (error: unknown) => (error instanceof CustomSoundError ? error.code : String(error)),
  );

describe('the file checks', () => {
  it.each([
    ['no file', 'errorNoFile', null, [1, 1]],
    ['no extension', 'errorType', fileOf('alert', 10), [1, 1]],
    ['an unknown extension', 'errorType', fileOf('alert.ogg', 10), [1, 1]],
    ['a name ending in a dot', 'errorType', fileOf('alert.', 10), [1, 1]],
    ['an upper-case extension', 'sent', fileOf('alert.MP3', 10), [1, 1]],
    ['many dots', 'sent', fileOf('my.best.alert.flac', 10), [1, 1]],
    ['0 bytes', 'errorEmpty', fileOf('alert.wav', 0), [1, 1]],
    ['600 KB', 'errorSize', fileOf('alert.mp3', 600 * 1024), [1, 1]],
    ['exactly 512 KB', 'sent', fileOf('alert.mp3', MAX_SOUND_BYTES), [1, 1]],
    ['9 s by its metadata', 'errorDuration', fileOf('long.wav', 100), [9, 1]],
    ['9 s once decoded', 'errorDuration', fileOf('long.wav', 100), [null, 9]],
    ['text renamed ".wav"', 'errorDecode', fileOf('notes.wav', 0, 'hello'), [null, 'refused']],
    ['no decoder on the page', 'sent', fileOf('notes.wav', 0, 'hello'), [null, null]],
  ] as const)('%s → %s', async (_what, expected, file, [metadata, decoded]) => {
    const upload = vi.fn(() => Promise.resolve('stored'));
    expect(await failureOf(validateAndUploadSound(file, upload, measures(metadata, decoded)))).toBe(expected);
    expect(upload).toHaveBeenCalledTimes(expected === 'sent' ? 1 : 0);
  });

  it('a file over the size limit is never measured or decoded, and says by how much', async () => {
    const page = measures(1, 1);
    const error = await validateAndUploadSound(fileOf('big.mp3', 600 * 1024), vi.fn(), page).catch((e: unknown) => e);
    expect(error).toMatchObject({ name: 'CustomSoundError', details: { size: 614400, limit: 524288 } });
    expect(page.metadataDuration).not.toHaveBeenCalled();
    expect(page.decodedDuration).not.toHaveBeenCalled();
  });

  it('sends the name and the bytes it checked', async () => {
    const upload = vi.fn((_name: string, _bytes: Uint8Array) => Promise.resolve('stored'));
    await validateAndUploadSound(fileOf('t.wav', 0, 'RIFF'), upload, measures(null, 0.5));
    expect(upload.mock.calls[0]![0]).toBe('t.wav');
    expect([...upload.mock.calls[0]![1]]).toEqual([82, 73, 70, 70]);
  });
});

describe('the back end calls', () => {
  it.each([
    ['empty_file', 'errorEmpty'],
    ['too_large', 'errorSize'],
    ['unsupported_format', 'errorType'],
    ['too_many', 'errorLimit'],
    ['write_failed', 'errorStorage'],
    ['no_storage_dir', 'errorStorage'],
    ['lock_poisoned', 'errorInternal'],
    ['bad_id', 'errorInternal'],
    ['restricted_window', 'errorUnavailable'],
    ['disk on fire', 'errorStorage'],
    [{ code: 'too_many' }, 'errorLimit'],
    [new Error('bad_id'), 'errorInternal'],
    [undefined, 'errorStorage'],
    ['toString', 'errorStorage'],
  ])('%j → %s', (reason, message) => {
    expect(messageOfBackEndError(reason)).toBe(message);
  });

  it('a message outside the table shows as a storage failure', () => {
    expect(customSoundMessageKey(new Error('boom'))).toBe('settings.customSounds.errorStorage');
    expect(customSoundMessageKey(new CustomSoundError('errorLimit'))).toBe('settings.customSounds.errorLimit');
  });

  it.each([
    ['a reply without an id', { ext: 'wav' }],
    ['a reply without an extension', { id: '0123456789abcdef' }],
    ['no reply', null],
  ])('add: %s means custom sounds are unavailable here', async (_what, reply) => {
    const client = customSoundClient(() => Promise.resolve(reply));
    expect(await failureOf(client.add('a.wav', new Uint8Array([1])))).toBe('errorUnavailable');
  });

  it('list: a failed call or an odd reply is an empty list; entries get their key', async () => {
    expect(await customSoundClient(() => Promise.reject('lock_poisoned')).list()).toEqual([]);
    expect(await customSoundClient(() => Promise.resolve({ not: 'a list' })).list()).toEqual([]);
    const listed = await customSoundClient(() => Promise.resolve([{ id: 'ab', ext: 'mp3', name: 'x' }, 7])).list();
    expect(listed).toEqual([{ id: 'ab', ext: 'mp3', name: 'x', key: 'custom:ab.mp3' }]);
  });
});

/** The back end's sound store, as the commands see it, shared by every window. */
function fakeBackEnd() {
  const sounds: Record<string, unknown>[] = [];
  let next = 0;
  const failing = new Map<string, unknown>();
  const invoke: Invoke = (command, args = {}) => {
    if (failing.has(command)) return Promise.reject(failing.get(command));
    if (command === 'custom_sound_list') return Promise.resolve(sounds.map((s) => ({ ...s })));
    if (command === 'custom_sound_put') {
      if (sounds.length >= 10) return Promise.reject('too_many');
      const name = String(args.name);
      const meta = {
        id: (next++).toString(16).padStart(16, '0'),
        name: name.replace(/\.[^.]*$/, ''),
        ext: name.replace(/^.*\./, '').toLowerCase(),
        mime: 'audio/wav',
        bytes: (args.bytes as number[]).length,
        added_at: 1,
      };
      sounds.push(meta);
      return Promise.resolve(meta);
    }
    if (command === 'custom_sound_delete') {
      const at = sounds.findIndex((s) => s.id === args.id);
      if (at >= 0) sounds.splice(at, 1);
      return Promise.resolve(null);
    }
    return Promise.reject('unknown command');
  };
  return { invoke: vi.fn(invoke), sounds, failing };
}

const noMeasures: SoundMeasures = { metadataDuration: null, decodedDuration: null };

function windows(backEnd = fakeBackEnd()) {
  const bus = createFakeBus();
  const emitted: unknown[] = [];
  const hook = createWindowEventHook(bus.listen);
  const providerFor = (label: string) =>
    createCustomSoundsProvider({
      client: customSoundClient(backEnd.invoke),
      emit: (event, payload) => {
        emitted.push(payload);
        bus.emit(event, payload);
        return Promise.resolve();
      },
      useWindowEvent: hook.useWindowEvent,
      label: () => label,
      measures: noMeasures,
    });
  return { backEnd, bus, emitted, providerFor };
}

function Names({ testId }: { testId: string }) {
  const { sounds } = useCustomSounds();
  return <output data-testid={testId}>{sounds.map((s) => s.name).join(',')}</output>;
}

function chooseFile(file: File, within: ParentNode = document) {
  const input = within.querySelector('input[type="file"]') as HTMLInputElement;
  fireEvent.change(input, { target: { files: [file] } });
  return input;
}

describe('the shared list', () => {
  it('an add in one window lists in the other; a change this window announced is not reloaded twice', async () => {
    const { backEnd, bus, emitted, providerFor } = windows();
    const Main = providerFor('main');
    const Market = providerFor('market-1:::marketView');
    let add: ((file: File) => Promise<unknown>) | undefined;
    function Adder() {
      add = useCustomSounds().add;
      return null;
    }
    render(
      <>
        <Main>
          <Adder />
          <Names testId="main" />
        </Main>
        <Market>
          <Names testId="market" />
        </Market>
      </>,
    );
    await waitFor(() => expect(backEnd.invoke).toHaveBeenCalledTimes(2));
    await act(async () => void (await add!(fileOf('Tone.wav', 8))));
    await waitFor(() => expect(screen.getByTestId('market').textContent).toBe('Tone'));
    expect(screen.getByTestId('main').textContent).toBe('Tone');
    expect(emitted).toEqual([{ origin: 'main' }]);
    // Mount lists twice, the add's own reload once, the other window's once.
    expect(backEnd.invoke.mock.calls.filter(([c]) => c === 'custom_sound_list')).toHaveLength(4);

    backEnd.sounds.push({ id: 'ffffffffffffffff', name: 'Bell', ext: 'mp3' });
    await act(async () => void bus.emit(CUSTOM_SOUNDS_CHANGED, JSON.stringify({ origin: 'main' })));
    expect(screen.getByTestId('main').textContent).toBe('Tone');
    await waitFor(() => expect(screen.getByTestId('market').textContent).toBe('Tone,Bell'));

    for (const odd of [JSON.stringify({ origin: 'market-2' }), 'not json', null, 42]) {
      backEnd.sounds.pop();
      await act(async () => void bus.emit(CUSTOM_SOUNDS_CHANGED, odd));
    }
    await waitFor(() => expect(screen.getByTestId('main').textContent).toBe(''));
  });

  it('outside a provider the list is empty and nothing is sent', async () => {
    let value: ReturnType<typeof useCustomSounds> | undefined;
    function Reader() {
      value = useCustomSounds();
      return null;
    }
    render(<Reader />);
    expect(value!.sounds).toEqual([]);
    await value!.remove('x');
    expect(await failureOf(value!.add(fileOf('a.wav', 3)))).toBe('errorUnavailable');
  });
});

const KEY_A = 'custom:0000000000000000.wav';

function section(stored: Record<string, unknown>, backEnd = fakeBackEnd()) {
  const { providerFor } = windows(backEnd);
  const Provider = providerFor('main');
  const page = settingsPage(
    stored,
    <Provider>
      <CustomSoundsSection />
    </Provider>,
  );
  return { page, backEnd };
}

describe('the custom sounds section', () => {
  it('adds a chosen file, clears the input and shows its size and use', async () => {
    const { backEnd } = section({ sound: { active: true, onBetMatched: { on: true, sound: KEY_A, volume: 15 } } });
    await screen.findByText('No custom sounds yet.');
    const input = chooseFile(fileOf('Tone.wav', 8044));
    expect(input.value).toBe('');
    expect(await screen.findByText('Tone', {}, PATIENT)).toBeTruthy();
    expect(screen.getByText('8 KB · Used by 1 event')).toBeTruthy();
    expect(backEnd.sounds).toHaveLength(1);
  });

  it("a row's add entry adds the file and sets the row's sound to it; a refused file writes nothing", async () => {
    const { providerFor } = windows();
    const Provider = providerFor('main');
    const page = settingsPage(
      { sound: { active: true, onBetMatched: { on: true, sound: 'coin', volume: 15 } } },
      <Provider>
        <SoundsTab />
      </Provider>,
    );
    const row = document.querySelector('[data-sound-event="onBetMatched"]')!;
    const writes = vi.spyOn(page.world.storage, 'setItem');
    chooseFile(fileOf('big.wav', 600 * 1024), row);
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith('File over 512 KB'), PATIENT);
    expect(writes).not.toHaveBeenCalled();
    chooseFile(fileOf('Bell.wav', 100), row);
    await waitFor(() => expect(page.storedSettings().sound!.onBetMatched).toMatchObject({ sound: KEY_A }), PATIENT);
    expect(row.querySelector('[data-select]')!.textContent).toContain('Bell');
  });

  it('an eleventh sound shows "10 sounds max"', async () => {
    const backEnd = fakeBackEnd();
    for (let i = 0; i < 10; i++) await backEnd.invoke('custom_sound_put', { name: `s${i}.wav`, bytes: [1] });
    section({}, backEnd);
    await screen.findByText('s9');
    chooseFile(fileOf('one-more.wav', 5));
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith('10 sounds max'), PATIENT);
    expect(toast.error).toHaveBeenCalledTimes(1);
  });

  it('removing a sound used by two events resets both in one write, then deletes it', async () => {
    const backEnd = fakeBackEnd();
    await backEnd.invoke('custom_sound_put', { name: 'Tone.wav', bytes: [1, 2] });
    const stored = {
      sound: {
        active: true,
        onBetMatched: { on: true, sound: KEY_A, volume: 15 },
        onMarketLive: { on: true, sound: KEY_A, volume: 15 },
        onBetPlaced: { on: true, sound: 'coin', volume: 15 },
      },
    };
    const { page } = section(stored, backEnd);
    const remove = await screen.findByTitle('Remove: 2 events go back to their default sound');
    const writes = vi.spyOn(page.world.storage, 'setItem');
    fireEvent.click(remove);
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith('Removed “Tone” — 2 events reset'));
    expect(writes).toHaveBeenCalledTimes(1);
    expect(page.storedSettings().sound).toMatchObject({
      onBetMatched: { sound: '' },
      onMarketLive: { sound: '' },
      onBetPlaced: { sound: 'coin' },
    });
    expect(backEnd.sounds).toEqual([]);
  });

  it('a failed remove shows "Not fully removed" and nothing more', async () => {
    const backEnd = fakeBackEnd();
    await backEnd.invoke('custom_sound_put', { name: 'Tone.wav', bytes: [1, 2] });
    section({}, backEnd);
    const remove = await screen.findByTitle('Remove');
    backEnd.failing.set('custom_sound_delete', 'write_failed');
    fireEvent.click(remove);
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith('Not fully removed — restart Zentavrill'));
    expect(toast.success).not.toHaveBeenCalled();
    expect(backEnd.invoke.mock.calls.filter(([c]) => c === 'custom_sound_list')).toHaveLength(1);
  });

  it.each([
    [1023, '1 KB'],
    [8044, '8 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [1_600_000, '1.5 MB'],
  ])('%d bytes read as %s', async (bytes, text) => {
    const { soundSizeText } = await import('./CustomSoundsSection');
    expect(soundSizeText(bytes)).toBe(text);
  });
});
