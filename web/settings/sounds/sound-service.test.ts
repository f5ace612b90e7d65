import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it, vi } from 'vitest';

import { BUILT_IN_SOUNDS, SOUND_CATALOGUE, soundUrlOf } from './catalogue';
import { keepAudibleActions, playEventSound } from './event-sounds';
import { makeSoundService, type PlayerOptions } from './sound-service';

/** The player library at its boundary: every player made, what it was asked to play and at what level. */
function fakeLibrary() {
  const players: FakePlayer[] = [];
  class FakePlayer {
    level: number;
    plays: number[] = [];
    constructor(readonly options: PlayerOptions) {
      this.level = options.volume;
      players.push(this);
    }
    volume(level: number) {
      this.level = level;
    }
    play() {
      this.plays.push(this.level);
    }
    failToLoad() {
      this.options.onloaderror?.(null, 'gone');
    }
  }
  const of = (url: string) => players.filter((p) => p.options.src[0] === url);
  const played = () =>
    players.flatMap((p) => p.plays.map((level) => ({ url: p.options.src[0], level, rate: p.options.rate ?? 1 })));
  return { FakePlayer, players, of, played };
}

const CUSTOM = 'custom:0123456789abcdef.mp3';
const CUSTOM_URL = 'zvsound://localhost/0123456789abcdef.mp3';
const url = (value: string) => soundUrlOf(value);

describe('the sound service', () => {
  it('preloads one player per operation, at the default level, the partial fill sped up, and plays only through Web Audio', () => {
    const lib = fakeLibrary();
    makeSoundService({ soundLibrary: lib.FakePlayer, webAudio: true });
    expect(lib.players).toHaveLength(8);
    for (const p of lib.players) expect(p.options).toMatchObject({ html5: false, preload: true, volume: 0.15 });
    expect(lib.players.filter((p) => p.options.rate === 1.5).map((p) => p.options.src[0])).toEqual([
      url('bet-matched'),
    ]);
  });

  it.each([
    ['a volume of 50', 'betIsMatched', '', 50, [{ url: url('bet-matched'), level: 0.5, rate: 1 }]],
    ['no volume', 'betIsPlaced', '', undefined, [{ url: url('bet-placed'), level: 0.15, rate: 1 }]],
    ['volume 0', 'betIsCancelled', '', 0, []],
    ['volume 0 with a chosen sound', 'betIsCancelled', url('ding'), 0, []],
    ['its own file', 'marketGoesLive', url('market-live'), 20, [{ url: url('market-live'), level: 0.2, rate: 1 }]],
    ['a built-in choice', 'marketCloses', url('chime'), 100, [{ url: url('chime'), level: 1, rate: 1 }]],
    ['a custom sound', 'betIsMatched', CUSTOM_URL, 30, [{ url: CUSTOM_URL, level: 0.3, rate: 1 }]],
    [
      'the partial fill by default',
      'betIsPartiallyMatched',
      '',
      40,
      [{ url: url('bet-matched'), level: 0.4, rate: 1.5 }],
    ],
    [
      'the partial fill with "bet-matched" chosen',
      'betIsPartiallyMatched',
      url('bet-matched'),
      40,
      [{ url: url('bet-matched'), level: 0.4, rate: 1 }],
    ],
  ] as const)('%s', (_what, operation, chosen, volume, expected) => {
    const lib = fakeLibrary();
    const service = makeSoundService({ soundLibrary: lib.FakePlayer, webAudio: true });
    service[operation](chosen, volume);
    expect(lib.played()).toEqual(expected);
  });

  it('a custom sound that fails to load plays the default once at the same level, and is loaded afresh next time', () => {
    const lib = fakeLibrary();
    const service = makeSoundService({ soundLibrary: lib.FakePlayer, webAudio: true });
    service.betIsMatched(CUSTOM_URL, 60);
    lib.of(CUSTOM_URL)[0]!.failToLoad();
    lib.of(CUSTOM_URL)[0]!.failToLoad();
    const defaultPlays = lib.of(url('bet-matched')).find((p) => p.options.rate === undefined)!.plays;
    expect(defaultPlays).toEqual([0.6]);
    service.betIsMatched(CUSTOM_URL, 60);
    expect(lib.of(CUSTOM_URL)).toHaveLength(2);
  });

  it('play reuses one player per address; a play without a callback drops the earlier one', () => {
    const lib = fakeLibrary();
    const service = makeSoundService({ soundLibrary: lib.FakePlayer, webAudio: true });
    const fallback = vi.fn();
    service.play(CUSTOM_URL, 10, fallback);
    service.play(CUSTOM_URL, 90);
    expect(lib.of(CUSTOM_URL)).toHaveLength(1);
    expect(lib.of(CUSTOM_URL)[0]!.plays).toEqual([0.1, 0.9]);
    lib.of(CUSTOM_URL)[0]!.failToLoad();
    expect(fallback).not.toHaveBeenCalled();
  });

  it('without Web Audio it fetches the file and plays it from a blob address with the format named', async () => {
    const lib = fakeLibrary();
    const created = vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:sound-1');
    const fetchFile = vi.fn((address: string) =>
      address === CUSTOM_URL ? Promise.resolve(new Blob(['x'])) : Promise.reject(new Error('404')),
    );
    const service = makeSoundService({ soundLibrary: lib.FakePlayer, webAudio: false, fetchFile });
    service.betIsMatched(CUSTOM_URL, 50);
    await vi.waitFor(() => expect(lib.of('blob:sound-1')).toHaveLength(1));
    expect(lib.of('blob:sound-1')[0]!.options.format).toEqual(['mp3']);
    expect(lib.of('blob:sound-1')[0]!.plays).toEqual([0.5]);
    created.mockRestore();
  });
});

describe('soundUrlOf', () => {
  it.each([
    ['', ''],
    [undefined, ''],
    [42, ''],
    ['no-such-sound', ''],
    [CUSTOM, CUSTOM_URL],
    ['custom:0123456789abcdef.flac', 'zvsound://localhost/0123456789abcdef.flac'],
    ['custom:0123456789ABCDEF.mp3', ''],
    ['custom:0123456789abcde.mp3', ''],
    ['custom:0123456789abcdef.ogg', ''],
    ['custom:0123456789abcdef.mp3.wav', ''],
    ['custom:../0123456789abcdef.mp3', ''],
  ])('%j → %j', (value, expected) => {
    expect(soundUrlOf(value)).toBe(expected);
  });

  it('gives every built-in sound its own asset address', () => {
    const urls = BUILT_IN_SOUNDS.map((sound) => soundUrlOf(sound.value));
    expect(urls.every((u) => u !== '')).toBe(true);
    expect(new Set(urls).size).toBe(BUILT_IN_SOUNDS.length);
  });
});

describe('the built-in sound files', () => {
  const dir = fileURLToPath(new URL('../../assets/sounds/', import.meta.url));
  const wavs = ['chime', 'ding', 'ding-dong', 'marimba', 'pop', 'alert', 'coin', 'cash-register'];
  it.each(SOUND_CATALOGUE.slice(1).map((s) => s.value))('%s is a small WAV or MP3 file', (value) => {
    const wav = wavs.includes(value);
    const bytes = readFileSync(`${dir}${value}.${wav ? 'wav' : 'mp3'}`);
    expect(bytes.length).toBeLessThan(64 * 1024);
    if (wav)
      expect(bytes.subarray(0, 4).toString('latin1') + bytes.subarray(8, 12).toString('latin1')).toBe('RIFFWAVE');
    // An MP3 opens with a tag or straight with a frame sync.
    else
      expect(
        bytes.subarray(0, 3).toString('latin1') === 'ID3' || (bytes[0] === 0xff && (bytes[1]! & 0xe0) === 0xe0),
      ).toBe(true);
  });
});

describe('playEventSound', () => {
  const on = { active: true, onBetPlaced: { on: true, sound: 'ding', volume: 30 } };
  it.each([
    ['sounds off', { sound: { ...on, active: false } }, false],
    ['the event off', { sound: { ...on, onBetPlaced: { on: false, sound: 'ding', volume: 30 } } }, false],
    ['the event missing', { sound: { active: true } }, false],
    ['no settings', null, false],
    ['on', { sound: on }, true],
  ])('%s', (_what, settings, expected) => {
    const betIsPlaced = vi.fn();
    expect(playEventSound({ event: 'onBetPlaced', settings, soundService: { betIsPlaced } })).toBe(expected);
    expect(betIsPlaced.mock.calls).toEqual(expected ? [[soundUrlOf('ding'), 30]] : []);
  });

  it.each([
    ['an unknown event', 'onNothing', { betIsPlaced: vi.fn() }],
    ['a service without the operation', 'onBetPlaced', {}],
    ['no service', 'onBetPlaced', null],
  ])('%s plays nothing', (_what, event, soundService) => {
    const settings = { sound: { active: true, [event]: { on: true, sound: '', volume: 10 } } };
    expect(playEventSound({ event, settings, soundService })).toBe(false);
  });
});

describe('keepAudibleActions', () => {
  const a = (type: string, selectionId?: unknown) => ({ type, selectionId });
  it.each([
    [
      'a partial and a full fill of one runner',
      [a('bet_partially_matched', 1), a('bet_matched', 1)],
      [a('bet_matched', 1)],
    ],
    [
      'two partial fills of one runner',
      [a('bet_partially_matched', 1), a('bet_partially_matched', '1')],
      [a('bet_partially_matched', 1)],
    ],
    [
      'partial fills of two runners, order kept',
      [a('market_became_live'), a('bet_partially_matched', 2), a('bet_partially_matched', 3), a('bet_matched', 4)],
      [a('market_became_live'), a('bet_partially_matched', 2), a('bet_partially_matched', 3), a('bet_matched', 4)],
    ],
    [
      'runners without an id count as one',
      [a('bet_partially_matched'), a('bet_partially_matched', null)],
      [a('bet_partially_matched')],
    ],
    ['odd entries pass through', [null, 7, a('bet_matched', 1)], [null, 7, a('bet_matched', 1)]],
  ])('%s', (_what, actions, kept) => {
    expect(keepAudibleActions(actions)).toEqual(kept);
  });
});
