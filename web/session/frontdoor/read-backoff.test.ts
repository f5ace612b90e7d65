import { describe, expect, it } from 'vitest';
import { createReadBackoff, isBackoffStatus } from './read-backoff';

const START = 1_765_800_000_000;

function backoff(random: number) {
  const clock = { t: START };
  const events: string[] = [];
  const b = createReadBackoff({ now: () => clock.t, random: () => random, emit: (name) => events.push(name) });
  const at = (seconds: number, status = 429, retryAfterMs?: number) => {
    clock.t = START + seconds * 1000;
    return b.noteReadBackoff(status, retryAfterMs);
  };
  return { b, clock, events, at };
}

describe('read back-off', () => {
  it.each([
    [0, [7500, 0, 0, 22_500]],
    [0.999, [14_993, 0, 0, 44_978]],
  ])('random %s: three hits 1 s apart are one step, a fourth at 6 s the next', (random, pauses) => {
    const { at } = backoff(random);
    expect([at(0), at(1), at(2), at(6)]).toEqual(pauses);
  });

  it('climbs to 180 s and caps a long retry-after there', () => {
    const { at } = backoff(0);
    expect([at(0), at(10), at(20), at(30), at(40)]).toEqual([7500, 22_500, 45_000, 90_000, 90_000]);
    const other = backoff(0.5);
    expect(other.at(0, 503, 300_000)).toBe(180_000);
    expect(other.b.backoffRemaining(START)).toBe(180_000);
  });

  it('lets old hits age out: four hits 6 s apart, then a fifth at 11 minutes, restart at the first step', () => {
    const { at } = backoff(0);
    [0, 6, 12, 18].forEach((s) => at(s));
    const pause = at(660);
    expect(pause).toBeGreaterThanOrEqual(7500);
    expect(pause).toBeLessThanOrEqual(15_000);
  });

  it('holds reads until the pause ends, and never moves held-until earlier', () => {
    const { b, at, clock } = backoff(0);
    at(0, 429, 60_000);
    at(10);
    expect(b.backoffRemaining(START + 10_000)).toBe(50_000);
    expect([b.isReadHeld(START + 59_999), b.isReadHeld(START + 60_000)]).toEqual([true, false]);
    clock.t = START + 61_000;
    b.clearReadBackoff();
    expect(at(61)).toBe(7500);
  });

  it('sends the notice for every hit and the armed event for each new step', () => {
    const { at, events } = backoff(0);
    at(0);
    at(1);
    expect(events).toEqual(['pm-read-backoff', 'pm-standdown-armed', 'pm-read-backoff']);
  });

  it('keeps the stand-down latch apart from the back-off', () => {
    const { b } = backoff(0);
    b.armStandDown();
    b.clearReadBackoff();
    expect([b.isReadHeld(START), b.isBackoffActive(START), b.isStandDown()]).toEqual([true, false, true]);
    b.clearStandDown();
    expect(b.isReadHeld(START)).toBe(false);
  });

  it.each([
    [429, true],
    [503, true],
    [504, true],
    [500, false],
    ['429', false],
  ])('isBackoffStatus(%j)', (status, expected) => {
    expect(isBackoffStatus(status)).toBe(expected);
  });
});
