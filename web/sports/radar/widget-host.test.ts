// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  dropBridgeGlobals,
  installEphemeralStorage,
  loadWidget,
  memoryStorage,
  readParams,
  reportHeight,
} from './widget-host';

type Scope = Parameters<typeof loadWidget>[0];
const scope = window as unknown as Scope;

function mountRoot(): HTMLElement {
  const root = document.createElement('div');
  root.id = 'sr-root';
  document.body.append(root);
  return root;
}

describe('widget host', () => {
  afterEach(() => {
    vi.useRealTimers();
    document.head.replaceChildren();
    document.body.replaceChildren();
    delete (scope as Record<string, unknown>).SIR;
  });

  it('replaces a storage that throws with one in memory', () => {
    const throwing = {
      setItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
    };
    const fake = { localStorage: throwing, sessionStorage: window.sessionStorage } as unknown as Scope;
    installEphemeralStorage(fake);
    expect(fake.localStorage).not.toBe(throwing);
    expect(fake.sessionStorage).toBe(window.sessionStorage);
    const store = fake.localStorage;
    store.setItem('b', 2 as unknown as string);
    store.setItem('a', '1');
    store.setItem('b', '3');
    expect([store.length, store.key(0), store.key(1), store.key(2), store.getItem('b'), store.getItem('z')]).toEqual([
      2,
      'b',
      'a',
      null,
      '3',
      null,
    ]);
    store.removeItem('b');
    expect(store.key(0)).toBe('a');
    store.clear();
    expect(store.length).toBe(0);
    expect(memoryStorage().getItem('x')).toBeNull();
  });

  it('leaves the bridge names undefined and fixed', () => {
    const fake = { __ZR_WINDOW__: { label: 'radar-1' }, webkit: { messageHandlers: {} } } as unknown as Scope;
    dropBridgeGlobals(fake);
    const bag = fake as unknown as Record<string, unknown>;
    expect(bag.__ZR_WINDOW__).toBeUndefined();
    expect(bag.webkit).toBeUndefined();
    expect(() => {
      'use strict';
      bag.webkit = {};
    }).toThrow();
  });

  it.each([
    ['widget=%22match.lmt%22&matchId=7', { widget: 'match.lmt', options: {}, matchId: '7', language: 'en' }],
    [
      `widget=${encodeURIComponent('{"name":"match.momentum","options":{"disableWidgetHeader":true}}')}&language=pt`,
      { widget: 'match.momentum', options: { disableWidgetHeader: true }, matchId: '', language: 'pt' },
    ],
    [`widget=${encodeURIComponent('{"name":"x","options":[1]}')}`, { widget: 'x', options: {} }],
    ['widget=%7Bbroken', { widget: 'match.matchList', options: {} }],
    ['widget=42', { widget: 'match.matchList' }],
  ])('reads %s', (search, params) => {
    expect(readParams(search)).toMatchObject(params);
  });

  it('adds the loader and mounts once its global appears, giving up after 50 retries', () => {
    vi.useFakeTimers();
    mountRoot().append(document.createElement('p'));
    const params = { ...readParams('matchId=7&sportId=1&language=de'), options: { sportId: '5' } };
    loadWidget(scope, params, 'https://widgets.test/loader.js');
    const script = document.getElementById('sir-widget-loader') as HTMLScriptElement;
    expect(script.src).toBe('https://widgets.test/loader.js');
    expect(script.async).toBe(true);
    expect(script.getAttribute('data-sr-language')).toBe('de');
    expect((scope as Record<string, unknown>).SIR_CONFIG).toEqual({ language: 'de' });
    script.dispatchEvent(new Event('load'));
    vi.advanceTimersByTime(30 * 100);
    const SIR = vi.fn();
    (scope as Record<string, unknown>).SIR = SIR;
    vi.advanceTimersByTime(100);
    expect(SIR).toHaveBeenCalledWith('addWidget', document.getElementById('sr-root'), 'match.matchList', {
      matchId: '7',
      uniqueTournamentId: '',
      seasonId: '',
      sportId: '5',
    });
    expect(document.getElementById('sr-root')!.textContent).toBe('');

    document.head.replaceChildren();
    delete (scope as Record<string, unknown>).SIR;
    loadWidget(scope, params, 'https://widgets.test/loader.js');
    const second = document.getElementById('sir-widget-loader')!;
    const timeouts = vi.spyOn(window, 'setTimeout');
    second.dispatchEvent(new Event('load'));
    vi.advanceTimersByTime(10_000);
    expect(timeouts).toHaveBeenCalledTimes(50);
  });

  it('logs a widget that throws', () => {
    mountRoot();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    (scope as Record<string, unknown>).SIR = () => {
      throw new Error('no such widget');
    };
    loadWidget(scope, readParams('matchId=7'), 'https://widgets.test/loader.js');
    document.getElementById('sir-widget-loader')!.dispatchEvent(new Event('load'));
    expect(errors).toHaveBeenCalledWith('addWidget failed:', 'no such widget');
  });

  it('posts a new, positive height to the parent only when it changes', () => {
    const root = mountRoot();
    let height = 0;
    root.getBoundingClientRect = () => ({ height }) as DOMRect;
    const post = vi.spyOn(window.parent, 'postMessage').mockImplementation(() => {});
    const measure = reportHeight(scope);
    measure();
    height = 250.3;
    measure();
    measure();
    expect(post.mock.calls).toEqual([[{ source: 'sr-widget-frame', height: 251 }, '*']]);
  });
});
