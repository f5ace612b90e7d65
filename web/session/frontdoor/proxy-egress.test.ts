import { describe, expect, it } from 'vitest';
import { createProxyEgressFlag } from './proxy-egress';

describe('proxy-egress flag', () => {
  it('tells listeners (new, old) on real changes only, and stops after removal', () => {
    const flag = createProxyEgressFlag();
    const heard: unknown[] = [];
    flag.onChange(() => {
      throw new Error('broken listener');
    });
    const remove = flag.onChange((next, previous) => heard.push([next, previous]));
    flag.set(true);
    flag.set(true);
    flag.set('yes');
    flag.set(false);
    remove();
    flag.set(true);
    expect(heard).toEqual([
      [true, null],
      [null, true],
      [false, null],
    ]);
    expect(flag.get()).toBe(true);
  });
});
