import { describe, expect, it, vi } from 'vitest';

vi.mock('../shell/native', async () => (await import('../shell/test-support/fake-native')).fakeNative);

import { isInvalidResourceRejection, installRejectionFilter, startPage, type StartupSteps } from './entry';
import { preloadMarketView } from './routes';

describe('rejection filter', () => {
  it.each<[string, unknown, boolean]>([
    ['an error with the shell text', new Error('resource id 7 is invalid'), true],
    ['any digits, any case', 'Resource ID 123456 IS INVALID', true],
    ['a message inside more text', { message: 'window: the resource id 42 is invalid.' }, true],
    ['no digits', 'resource id  is invalid', false],
    ['another text', new Error('network down'), false],
    ['a non-text message', { message: 5 }, false],
    ['nothing', undefined, false],
  ])('%s → %s', (_name, reason, handled) => {
    expect(isInvalidResourceRejection(reason)).toBe(handled);
  });

  it('marks only matching rejections handled', () => {
    const target = new EventTarget();
    installRejectionFilter(target as unknown as Window);
    const fire = (reason: unknown) => {
      const event = new Event('unhandledrejection', { cancelable: true }) as Event & { reason: unknown };
      event.reason = reason;
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(fire('resource id 9 is invalid')).toBe(true);
    expect(fire('boom')).toBe(false);
  });
});

function recordingSteps(label: string, overrides: Partial<StartupSteps> = {}) {
  const calls: string[] = [];
  const step =
    (name: string) =>
    (..._args: unknown[]) =>
      void calls.push(name);
  const steps: StartupSteps = {
    initTranslations: step('translations'),
    installRequestRewrite: step('request-rewrite'),
    currentWindow: () => (calls.push('window'), { label }),
    startLegacyPlaceImport: step('place-import'),
    startRevealWatchdog: step('reveal-watchdog'),
    installKeyboardBlocker: step('keyboard'),
    installCloseHandling: step('close-handling'),
    installBufferGlobal: step('buffer'),
    installRejectionFilter: step('rejection-filter'),
    exposeEvents: step('expose-events'),
    background: [step('egress'), step('stalls'), step('memory'), step('rate-limit-relay')],
    preloadMarketView: () => (calls.push('preload'), Promise.resolve(undefined)),
    render: (l) => void calls.push(`render ${l}`),
    browserBuild: false,
    testBuild: false,
    requestProxy: true,
    ...overrides,
  };
  return { steps, calls };
}

const common = [
  'keyboard',
  'close-handling',
  'buffer',
  'rejection-filter',
  'egress',
  'stalls',
  'memory',
  'rate-limit-relay',
];

describe('startPage', () => {
  it.each([
    ['main', ['translations', 'window', 'place-import', ...common, 'render main']],
    [
      '1__dot__2:::marketView',
      ['translations', 'window', 'reveal-watchdog', ...common, 'preload', 'render 1__dot__2:::marketView'],
    ],
    ['1__dot__2::::77', ['translations', 'window', ...common, 'render 1__dot__2::::77']],
  ])('runs the steps in order in %j', async (label, expected) => {
    const { steps, calls } = recordingSteps(label);
    await startPage(steps);
    expect(calls).toEqual(expected);
  });

  it('in the browser build rewrites requests first, exposes events and skips the place steps', async () => {
    const { steps, calls } = recordingSteps('1:::marketView', { browserBuild: true });
    await startPage(steps);
    expect(calls.slice(0, 3)).toEqual(['translations', 'request-rewrite', 'window']);
    expect(calls).toContain('expose-events');
    expect(calls).not.toContain('reveal-watchdog');
  });

  it('still renders when the place steps and background installers fail', async () => {
    const boom = () => {
      throw new Error('boom');
    };
    for (const label of ['main', '1:::marketView']) {
      const { steps, calls } = recordingSteps(label, {
        startLegacyPlaceImport: () => Promise.reject(new Error('no slots')),
        startRevealWatchdog: boom,
        background: [boom, () => calls.push('after')],
      });
      await startPage(steps);
      expect(calls).toContain('after');
      expect(calls[calls.length - 1]).toBe(`render ${label}`);
    }
  });
});

describe('preloadMarketView', () => {
  it('waits for both modules and settles whatever they do', async () => {
    const View = () => null;
    let servicesDone = false;
    const services = () => new Promise<void>((r) => setTimeout(() => ((servicesDone = true), r()), 5));
    await expect(preloadMarketView(() => Promise.resolve({ SingleMarketView: View }), services)).resolves.toBe(View);
    expect(servicesDone).toBe(true);
    await expect(preloadMarketView(() => Promise.reject(new Error('chunk')), services)).resolves.toBeUndefined();
    await expect(
      preloadMarketView(
        () => Promise.resolve({ SingleMarketView: View }),
        () => Promise.reject(new Error('x')),
      ),
    ).resolves.toBe(View);
  });
});
