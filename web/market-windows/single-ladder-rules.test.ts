import { describe, expect, it } from 'vitest';

import { parseSingleLadderLabel } from './single-ladder-rules';

describe('parseSingleLadderLabel', () => {
  it.each([
    ['1__dot__234::::889', { marketId: '1.234', selectionId: '889' }],
    ['0xabc::::12', { marketId: '0xabc', selectionId: '12' }],
    ['1__dot__234::::', null],
    ['::::889', null],
    ['1__dot__234:::marketView', null],
    ['1__dot__234::::marketChartsView::::889', null],
    ['main', null],
    [undefined, null],
  ])('%s gives %j', (label, target) => {
    expect(parseSingleLadderLabel(label)).toEqual(target);
  });
});
