import { describe, expect, it } from 'vitest';
import {
  createRateLimitCooldown,
  isRateLimited,
  RATE_LIMIT_COOLDOWN_EVENT,
  type CooldownListen,
} from './rate-limit-cooldown';

const START = 1_765_800_000_000;

/** Two windows on one event bus that delivers to every window, the sender included. */
function twoWindows() {
  const clock = { t: START };
  const now = () => clock.t;
  const handlers = new Set<(message: unknown) => void>();
  const sent: unknown[] = [];
  const emit = (event: string, payload: unknown) => {
    sent.push(payload);
    for (const handler of [...handlers]) handler({ event, payload });
    return Promise.resolve();
  };
  const listen: CooldownListen = (event, handler) => {
    expect(event).toBe(RATE_LIMIT_COOLDOWN_EVENT);
    handlers.add(handler);
    return Promise.resolve(() => handlers.delete(handler));
  };
  const a = createRateLimitCooldown({ now });
  const b = createRateLimitCooldown({ now });
  const detachA = a.attach({ emit, listen });
  const detachB = b.attach({ emit, listen });
  const deliver = (message: unknown) => handlers.forEach((handler) => handler(message));
  return { clock, a, b, detachA, detachB, deliver, sent, handlers };
}

const rateLimited = { status: 429, message: 'status code 429' };

describe('rate-limit cool-down', () => {
  it('backs off 3.5, 7 and 15 s over a 30 s window and tells the other window', () => {
    const { clock, a, b } = twoWindows();
    const armed = [0, 1000, 2000, 31_000].map((offset) => {
      clock.t = START + offset;
      const backoff = a.arm(rateLimited);
      expect(b.status().untilMs).toBe(clock.t + backoff);
      return backoff;
    });
    expect(armed).toEqual([3500, 7000, 15_000, 15_000]);
  });

  it.each([
    [250, 1000],
    [120_000, 60_000],
    [0, 3500],
    [Number.NaN, 3500],
  ])('clamps retryAfterMs %s to %s', (retryAfterMs, expected) => {
    const { a } = twoWindows();
    expect(a.arm({ ...rateLimited, retryAfterMs })).toBe(expected);
  });

  it('never shortens a cool-down', () => {
    const { a } = twoWindows();
    a.arm({ retryAfterMs: 60_000 });
    a.arm({ retryAfterMs: 1000 });
    expect(a.status().remainingMs).toBe(60_000);
  });

  it('caps an event at 60 s ahead and ignores one earlier than its own', () => {
    const { b, deliver } = twoWindows();
    deliver({ payload: { untilMs: START + 90_000, identity: null } });
    expect(b.status().untilMs).toBe(START + 60_000);
    deliver({ payload: { untilMs: START + 30_000, identity: null } });
    expect(b.status().untilMs).toBe(START + 60_000);
  });

  it.each<[string, unknown, number]>([
    ['payload as JSON text', { payload: JSON.stringify({ untilMs: START + 5000 }) }, START + 5000],
    ['detail', { detail: { untilMs: START + 6000 } }, START + 6000],
    ['the event itself', { untilMs: START + 7000 }, START + 7000],
    ['a past time', { payload: { untilMs: START - 1 } }, 0],
    ['a text time', { payload: { untilMs: String(START + 5000) } }, 0],
    ['broken JSON', { payload: '{untilMs:' }, 0],
    ['nothing', null, 0],
  ])('reads %s', (_, message, until) => {
    const { b, deliver } = twoWindows();
    deliver(message);
    expect(b.status().untilMs).toBe(until);
  });

  it.each([
    ['keeps', '0xABC', true],
    ['drops', '0xdef', false],
  ])('%s the cool-down of a pending identity when it learns %s', (_, learned, active) => {
    const { b, deliver } = twoWindows();
    deliver({ payload: { untilMs: START + 10_000, identity: '0xabc' } });
    b.setIdentity(learned);
    expect(b.status().active).toBe(active);
  });

  it('ignores an event for another identity', () => {
    const { a, b } = twoWindows();
    a.setIdentity('0xabc');
    b.setIdentity('0xdef');
    a.arm(rateLimited);
    expect(a.status().active).toBe(true);
    expect(b.status().active).toBe(false);
  });

  it('ends the cool-down and forgets the hits when the wallet changes', () => {
    const { a } = twoWindows();
    a.setIdentity('0xabc');
    a.arm(rateLimited);
    a.arm(rateLimited);
    a.setIdentity(' 0xABC ');
    expect(a.status().active).toBe(true);
    a.setIdentity('0xdef');
    expect(a.status()).toMatchObject({ active: false, untilMs: 0, remainingMs: 0 });
    expect(a.arm(rateLimited)).toBe(3500);
    a.setIdentity('');
    expect(a.status().active).toBe(false);
  });

  it.each([
    [400, 'Try again in 1s.'],
    [15_000, 'Try again in 15s.'],
    [14_001, 'Try again in 15s.'],
  ])('with %s ms left says "%s"', (left, tail) => {
    const { a } = twoWindows();
    a.arm({ retryAfterMs: 15_000 });
    const status = a.status(START + 15_000 - left);
    expect(status).toMatchObject({ active: true, remainingMs: left });
    expect(status.message).toBe(`Ridivedaza is rate limiting this account. ${tail}`);
  });

  it('sends its identity and survives a failing emitter', async () => {
    const { a, sent } = twoWindows();
    a.setIdentity('0xAbC');
    a.arm(rateLimited);
    expect(sent).toEqual([{ untilMs: START + 3500, identity: '0xabc' }]);

    const throwing = createRateLimitCooldown({ now: () => START });
    throwing.attach({
      emit: () => {
        throw new Error('bus gone');
      },
    });
    expect(throwing.arm(rateLimited)).toBe(3500);
    const rejecting = createRateLimitCooldown({ now: () => START });
    rejecting.attach({ emit: () => Promise.reject(new Error('window closed')) });
    expect(rejecting.arm(rateLimited)).toBe(3500);
    await Promise.resolve();
  });

  it('stops listening and sending once detached, even before the listener was registered', async () => {
    const { a, b, detachB, deliver, handlers } = twoWindows();
    await Promise.resolve();
    detachB();
    a.arm(rateLimited);
    deliver({ payload: { untilMs: START + 9000 } });
    expect(b.status().active).toBe(false);
    expect(handlers.size).toBe(1);

    const early = createRateLimitCooldown({ now: () => START });
    const detach = early.attach({
      listen: (_event, handler) => (handlers.add(handler), Promise.resolve(() => handlers.delete(handler))),
    });
    detach();
    await Promise.resolve();
    await Promise.resolve();
    expect(handlers.size).toBe(1);
  });
});

describe('isRateLimited', () => {
  it.each<[unknown, boolean]>([
    [{ isRateLimited: true }, true],
    [{ statusCode: 429 }, true],
    [{ code: 'RATE_LIMITED' }, true],
    [new Error('Request failed with status code 429'), true],
    [{ message: 'Rate-limited by upstream' }, true],
    [{ message: 'error code: 1015' }, true],
    [{ message: 'Too Many Requests' }, true],
    [{ status: 503, message: 'service unavailable' }, false],
    [null, false],
    [429, false],
  ])('%j → %s', (error, expected) => {
    expect(isRateLimited(error)).toBe(expected);
  });
});
