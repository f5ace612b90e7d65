import { expect, it } from 'vitest';
import * as clock from './event-clock';
import * as icons from './icons';
import * as score from './live-score';
import * as marks from './marks';
import * as sports from './sports';

const oddInputs: unknown[] = [
  null,
  undefined,
  0,
  Number.NaN,
  -1,
  '',
  '   ',
  '💥|,:-/()',
  'constructor',
  '__proto__',
  {},
  [],
  { tags: 5, markets: 'x', series: {}, title: 7, score: {}, period: 3, slug: ['a'] },
  { tags: [null, 1, { slug: 2, label: {} }], markets: [null, 3], sports: 'x' },
];

const functions: [string, (value: unknown) => unknown][] = [
  ['normaliseKey', sports.normaliseKey],
  ['classifySport', sports.classifySport],
  ['describeLeague', sports.describeLeague],
  ['leaguePills', sports.leaguePills],
  ['topicsOfCategory', sports.topicsOfCategory],
  ['humaniseSlug', sports.humaniseSlug],
  ['hasTag', (v) => sports.hasTag(v, v)],
  ['parseTime', clock.parseTime],
  ['eventStartMs', clock.eventStartMs],
  ['eventEndMs', clock.eventEndMs],
  ['hasVersusTitle', clock.hasVersusTitle],
  ['isMatchEvent', clock.isMatchEvent],
  ['isLiveFlagged', clock.isLiveFlagged],
  ['isLiveEvent', (v) => clock.isLiveEvent(v, Number.NaN)],
  ['dayWindow', (v) => clock.dayWindow(v)],
  ['inDayWindow', (v) => clock.inDayWindow(v, 'today')],
  ['getIcon', (v) => icons.getIcon({ type: 'EVENT_TYPE', id: v, marketType: v })],
  ['sportEmoji', marks.sportEmoji],
  ['topicEmoji', marks.topicEmoji],
  ['isGenericTag', marks.isGenericTag],
  ['leagueFlag', marks.leagueFlag],
  ['leagueOf', marks.leagueOf],
  ['liveScoreLine', score.liveScoreLine],
  ['footballState', score.footballState],
];

function hasNaN(value: unknown): boolean {
  if (typeof value === 'number') return Number.isNaN(value);
  if (typeof value !== 'object' || value === null) return false;
  return Object.values(value).some(hasNaN);
}

it.each(functions)('%s takes odd input without throwing or leaking NaN', (_, fn) => {
  for (const input of oddInputs) expect(hasNaN(fn(input))).toBe(false);
});
