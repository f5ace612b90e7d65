import { afterEach, describe, expect, it, vi } from 'vitest';

import { hasBackend } from './index';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('hasBackend', () => {
  it.each([
    ['a page the back end opened', { __ZR_WINDOW__: { label: 'main' } }, true],
    ['a page in a plain browser', {}, false],
    ['no page at all', undefined, false],
  ])('%s', (_case, page, present) => {
    vi.stubGlobal('window', page);
    expect(hasBackend()).toBe(present);
  });
});
