// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  flushPendingTermsAcceptance,
  PENDING_ACCEPTANCE_KEY,
  postTermsAcceptance,
  type AcceptanceDeps,
  type TermsAcceptanceRecord,
} from './acceptance';
import { sha256Hex } from './canonical';

afterEach(() => localStorage.clear());

function service(
  answers: Array<'ok' | 'fail'>,
  digest: AcceptanceDeps['digest'] = () => Promise.resolve('ab'.repeat(32)),
) {
  const posted: TermsAcceptanceRecord[] = [];
  const deps: AcceptanceDeps = {
    post: vi.fn((record: TermsAcceptanceRecord) => {
      posted.push(record);
      return answers.shift() === 'ok' ? Promise.resolve({}) : Promise.reject(new Error('503'));
    }),
    storage: () => localStorage,
    digest,
    now: () => new Date('2026-03-04T05:06:07.000Z'),
  };
  return { deps, posted };
}

const pending = () => JSON.parse(localStorage.getItem(PENDING_ACCEPTANCE_KEY) ?? 'null') as unknown;

describe('terms acceptance posts', () => {
  it('queues an offline acceptance, keeps it through a failed flush and clears it once sent', async () => {
    const { deps, posted } = service(['fail', 'fail', 'ok']);
    expect(await postTermsAcceptance({ acceptedAt: '2026-01-01T00:00:00.000Z' }, deps)).toEqual({
      sent: false,
      queued: true,
    });
    const record = {
      version: '2.1',
      textSha256: 'ab'.repeat(32),
      acceptedAt: '2026-01-01T00:00:00.000Z',
      appVersion: '2.0.51',
    };
    expect(pending()).toEqual(record);
    expect(await flushPendingTermsAcceptance(deps)).toEqual({ sent: false, stillQueued: true });
    expect(pending()).toEqual(record);
    expect(await flushPendingTermsAcceptance(deps)).toEqual({ sent: true });
    expect(pending()).toBeNull();
    expect(posted).toEqual([record, record, record]);
    expect(await flushPendingTermsAcceptance(deps)).toEqual({ sent: false, nothingPending: true });
  });

  it('posts a null digest where the page has no Web Crypto, with the time of now by default', async () => {
    const { deps, posted } = service(['ok'], () => sha256Hex('text', null));
    expect(await postTermsAcceptance({}, deps)).toEqual({ sent: true });
    expect(posted).toEqual([
      { version: '2.1', textSha256: null, acceptedAt: '2026-03-04T05:06:07.000Z', appVersion: '2.0.51' },
    ]);
  });

  it.each([
    ['not JSON', '{'],
    ['no version', JSON.stringify({ acceptedAt: 'x' })],
    ['a numeric version', JSON.stringify({ version: 2.1 })],
    ['an array', JSON.stringify(['2.1'])],
  ])('ignores a pending record that is %s', async (_what, text) => {
    const { deps, posted } = service(['ok']);
    localStorage.setItem(PENDING_ACCEPTANCE_KEY, text);
    expect(await flushPendingTermsAcceptance(deps)).toEqual({ sent: false, nothingPending: true });
    expect(posted).toEqual([]);
  });
});
