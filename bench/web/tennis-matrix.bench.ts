// Cost of one tennis matrix from a live five-set score: the calibration's
// probes, the rows, the next point and the 8 × 8 grid.
//
// Run: cd web && npx vitest bench --run --dir ../bench/web
import { bench, describe } from 'vitest';
import { buildTennisMatrix } from '../../web/sports/tennis/match-model';

const input = {
  priceA: 0.62,
  priceB: 0.4,
  comp: "Wimbledon Men's Singles",
  league: 'atp',
  tournament: 'Wimbledon',
  startTime: '2025-07-06T12:00:00Z',
  r1: { id: 'r1', name: 'First Player' },
  r2: { id: 'r2', name: 'Second Player' },
};

describe('tennis matrix', () => {
  bench('from a live score in the fourth set of five', () => {
    buildTennisMatrix({
      ...input,
      score: { setsA: 1, setsB: 2, gamesA: 4, gamesB: 3, pointsA: '30', pointsB: '40', server: 'B', inTiebreak: false },
    });
  });

  bench('from a deciding-set tiebreak to 10', () => {
    buildTennisMatrix({
      ...input,
      score: { setsA: 2, setsB: 2, gamesA: 6, gamesB: 6, pointsA: 7, pointsB: 8, server: 'A', inTiebreak: true },
    });
  });
});
