import { describe, expect, it } from 'vitest';
import {
  buildTennisFigures,
  buildTennisMatrix,
  buildTennisModel,
  calibrateTennisModel,
  gameWinProbability,
  START_STATE,
  stateAfterGame,
  tennisPointCall,
  tennisStateFromScore,
  type TennisState,
} from './match-model';

// The textbook hold probability, written out independently of the recursion.
function holdFormula(p: number): number {
  const q = 1 - p;
  return p ** 4 * (1 + 4 * q + 10 * q * q) + 20 * p ** 3 * q ** 3 * ((p * p) / (p * p + q * q));
}

const state = (s: Partial<TennisState>): TennisState => ({ ...START_STATE, ...s });

describe('game probability', () => {
  it.each([
    [0.6, 0, 0, 0.735729],
    [0.645, 0, 0, 0.821244],
    [0.7, 0, 0, 0.900789],
    [0.6, 3, 3, 0.692308],
    [0.6, 4, 3, 0.6 + 0.4 * 0.692308],
    [0.6, 3, 4, 0.6 * 0.692308],
    [0.6, 4, 2, 1],
    [0.6, 1, 4, 0],
  ])('p = %s from %s-%s', (p, a, b, expected) => {
    expect(gameWinProbability(p, a, b)).toBeCloseTo(expected, 6);
  });

  it('matches the textbook hold formula', () => {
    for (const p of [0.5, 0.55, 0.63, 0.8, 0.85]) expect(gameWinProbability(p)).toBeCloseTo(holdFormula(p), 12);
  });
});

describe('match model', () => {
  it('gives an even match from the start with equal serve, in either format', () => {
    for (const best of [3, 5]) {
      const model = buildTennisModel(0.64, 0.64, best, 'tb10');
      expect(model.matchWinFromStart).toBeCloseTo(0.5, 9);
    }
  });

  // pA(1 − pB) over that plus pB(1 − pA): the chance of taking both points of a serving pair first.
  const pA = 0.7;
  const pB = 0.6;
  const pairWin = (pA * (1 - pB)) / (pA * (1 - pB) + pB * (1 - pA));
  const decidingTiebreak = (x: number, y: number, first: 'X' | 'Y' = 'X') =>
    state({
      setsX: 1,
      setsY: 1,
      gamesX: 6,
      gamesY: 6,
      inTiebreak: true,
      tbPtsX: x,
      tbPtsY: y,
      tbFirstServer: first,
      server: first,
    });

  it('closes a deciding tiebreak at 6-6 in closed form and takes one point of recursion from 7-6', () => {
    const model = buildTennisModel(pA, pB, 3, 'tb7');
    expect(model.winProbFromState(decidingTiebreak(6, 6))).toBeCloseTo(pairWin, 12);
    // Point 14 is served by the second server of the tiebreak (Y here).
    expect(model.winProbFromState(decidingTiebreak(7, 6))).toBeCloseTo(1 - pB + pB * pairWin, 12);
    expect(model.winProbFromState(decidingTiebreak(6, 7))).toBeCloseTo((1 - pB) * pairWin, 12);
    // Point 12 is the first server's again (points 1, 4-5, 8-9, 12-13).
    expect(model.winProbFromState(decidingTiebreak(6, 5))).toBeCloseTo(pA + (1 - pA) * pairWin, 12);
  });

  it('plays to 10 only in the deciding set', () => {
    const tb7 = buildTennisModel(pA, pB, 3, 'tb7');
    const tb10 = buildTennisModel(pA, pB, 3, 'tb10');
    // Under "tb10" 6-6 in the deciding set is short of the closing stage.
    expect(tb10.winProbFromState(decidingTiebreak(6, 6))).not.toBeCloseTo(pairWin, 4);
    expect(tb10.winProbFromState(decidingTiebreak(9, 9))).toBeCloseTo(pairWin, 12);
    // The second-set tiebreak is to 7 under both rules: its own chance t is the same.
    const tiebreakChance = (model: ReturnType<typeof buildTennisModel>) => {
      const win = model.winProbFromState(
        state({ setsX: 1, gamesX: 6, gamesY: 6, inTiebreak: true, tbFirstServer: 'X' }),
      );
      const decider = model.winProbFromState(state({ setsX: 1, setsY: 1, server: 'Y' }));
      return (win - decider) / (1 - decider);
    };
    expect(tiebreakChance(tb10)).toBeCloseTo(tiebreakChance(tb7), 10);
  });

  it('never reaches a tiebreak in an advantage deciding set', () => {
    const model = buildTennisModel(pA, pB, 3, 'advantage');
    const hX = holdFormula(pA);
    const hY = holdFormula(pB);
    const setChance = (hX * (1 - hY)) / (hX * (1 - hY) + (1 - hX) * hY);
    for (const games of [6, 9]) {
      expect(model.winProbFromState(state({ setsX: 1, setsY: 1, gamesX: games, gamesY: games }))).toBeCloseTo(
        setChance,
        12,
      );
    }
    // 7-6 with X to serve: a hold wins, a break goes back to equal games.
    expect(model.winProbFromState(state({ setsX: 1, setsY: 1, gamesX: 7, gamesY: 6 }))).toBeCloseTo(
      hX + (1 - hX) * setChance,
      12,
    );
  });

  it('reads missing counts as 0 and a missing server as the first server', () => {
    const model = buildTennisModel(0.66, 0.62, 3, 'tb7', 'Y');
    expect(model.winProbFromState({})).toBeCloseTo(model.matchWinFromStart, 12);
    expect(model.winProbFromState(null)).toBeCloseTo(model.matchWinFromStart, 12);
  });
});

describe('calibration', () => {
  it('fits equal prices on a hard court of the men’s tour at the first bisection', () => {
    const fit = calibrateTennisModel({ priceA: 0.5, priceB: 0.5, tour: 'ATP', surface: 'hard', state: null });
    expect(fit.pA).toBeCloseTo(0.645, 9);
    expect(fit.pB).toBeCloseTo(0.645, 9);
    expect(fit.reachable).toBe(true);
  });

  it.each([
    ['ATP', 'hard', 3],
    ['WTA', 'clay', 3],
    ['ATP', 'grass', 5],
  ])('reproduces the market from the start (%s, %s, best of %s)', (tour, surface, best) => {
    for (let price = 0.15; price <= 0.851; price += 0.05) {
      const fit = calibrateTennisModel({
        priceA: price,
        priceB: 1 - price,
        tour,
        surface,
        bestOfSets: best,
        state: null,
      });
      const model = buildTennisModel(fit.pA, fit.pB, best);
      expect(Math.abs(model.matchWinFromStart - price)).toBeLessThan(0.005);
      expect(fit.pA).toBeGreaterThanOrEqual(0.5);
      expect(fit.pA).toBeLessThanOrEqual(0.85);
    }
  });

  it('reproduces the market from a live state whenever the fit is reachable', () => {
    const live = [
      state({ setsX: 1, gamesX: 3, gamesY: 2, ptsX: 2, ptsY: 3, server: 'Y' }),
      state({ setsY: 1, gamesX: 5, gamesY: 5, ptsX: 4, ptsY: 3 }),
      state({ setsX: 1, setsY: 1, gamesX: 6, gamesY: 6, inTiebreak: true, tbPtsX: 3, tbPtsY: 4, server: 'Y' }),
    ];
    let reachable = 0;
    for (const s of live) {
      for (const price of [0.2, 0.4, 0.55, 0.8]) {
        const fit = calibrateTennisModel({ priceA: price, priceB: 1 - price, tour: 'ATP', surface: 'clay', state: s });
        const m = buildTennisModel(fit.pA, fit.pB).winProbFromState(s);
        if (!fit.reachable) continue;
        reachable++;
        expect(Math.abs(m - price)).toBeLessThan(0.005);
      }
    }
    expect(reachable).toBeGreaterThan(0);
  });

  it('keeps the closest boundary when no serve sum reaches the price', () => {
    // Two sets down and 0-5, 0-40: even the strongest serve split cannot make X the favourite.
    const hopeless = state({ setsY: 1, gamesX: 0, gamesY: 5, ptsX: 0, ptsY: 3, server: 'Y' });
    const fit = calibrateTennisModel({ priceA: 0.9, priceB: 0.1, tour: 'ATP', surface: 'hard', state: hopeless });
    expect(fit.reachable).toBe(false);
    // The base sum's upper bound (the weakest serve for Y) comes closest of all the sums tried.
    expect(fit.pA).toBeCloseTo(0.79, 9);
    expect(fit.pB).toBeCloseTo(0.5, 9);
  });
});

describe('score to state', () => {
  it.each([
    [
      'B serving, AD against 40',
      { setsA: 1, setsB: 0, gamesA: 2, gamesB: 3, pointsA: 'ad', pointsB: '40', server: 'B' },
      { server: 'Y', ptsX: 4, ptsY: 3, inTiebreak: false, setsX: 1, gamesY: 3 },
    ],
    ['AV and A read as AD', { gamesA: 1, gamesB: 1, pointsA: 'AV', pointsB: 'A' }, { ptsX: 4, ptsY: 4, server: 'X' }],
    [
      'junk reads 0',
      { gamesA: 'x', gamesB: null, pointsA: 'love', pointsB: undefined },
      { gamesX: 0, gamesY: 0, ptsX: 0, ptsY: 0 },
    ],
    [
      '6-6 without the flag is a tiebreak',
      { gamesA: 6, gamesB: 6, pointsA: 3, pointsB: 2, server: 'B' },
      { inTiebreak: true, tbPtsX: 3, tbPtsY: 2, tbFirstServer: 'X' },
    ],
    [
      '6-6 with the flag false is not',
      { gamesA: 6, gamesB: 6, inTiebreak: false, pointsA: '15', pointsB: '0' },
      { inTiebreak: false, ptsX: 1 },
    ],
    [
      'a flagged tiebreak elsewhere',
      { gamesA: 5, gamesB: 6, inTiebreak: true, pointsA: '2', pointsB: '2', server: 'A' },
      { inTiebreak: true, tbPtsX: 2, tbPtsY: 2, tbFirstServer: 'X' },
    ],
  ])('%s', (_name, score, expected) => {
    expect(tennisStateFromScore(score)).toMatchObject(expected);
  });
});

describe('matrix', () => {
  const base = {
    priceA: 0.55,
    priceB: 0.45,
    comp: 'ATP Vienna',
    league: 'atp',
    tournament: 'Erste Bank Open',
    startTime: '2025-10-20T12:00:00Z',
    r1: { id: 'r1', name: 'Ann Able' },
    r2: { id: 'r2', name: 'Bea Baker' },
  };

  it.each([
    ['a missing price', { priceA: 0 }],
    ['a negative price', { priceB: -0.2 }],
    ['a non-number', { priceA: Number.NaN }],
  ])('is not ready for %s', (_name, change) => {
    expect(buildTennisMatrix({ ...base, ...change, score: null })).toEqual({ ready: false, reason: 'no-price' });
  });

  it('starts from the match start without a score, with default names', () => {
    const m = buildTennisMatrix({ ...base, r1: null, r2: { id: 'x' }, score: null });
    if (!m.ready) throw new Error('not ready');
    expect(m).toMatchObject({
      priceOnly: true,
      tour: 'ATP',
      surface: 'hard',
      bestOfSets: 3,
      finalSetRule: 'tb7',
      point: null,
    });
    expect(m.names).toEqual({ p1: 'Player 1', p2: 'Player 2' });
    expect(m.whatIf.map((r) => r.label)).toEqual([
      'Now',
      'Player 1 wins game',
      'Player 2 wins game',
      'Player 1 wins set',
      'Player 2 wins set',
    ]);
    expect(m.whatIf[0]!.now).toBe(true);
    expect(Math.abs(m.whatIf[0]!.p1.prob - 0.55)).toBeLessThan(0.005);
  });

  it('labels the game that wins the set and drops the then-repeated set row', () => {
    const score = { setsA: 0, setsB: 0, gamesA: 5, gamesB: 3, pointsA: '30', pointsB: '15', server: 'A' };
    const m = buildTennisMatrix({ ...base, score });
    if (!m.ready) throw new Error('not ready');
    expect(m.whatIf.map((r) => r.label)).toEqual([
      'Now',
      'Ann Able wins set',
      'Bea Baker wins game',
      'Bea Baker wins set',
    ]);
    expect(m.point).not.toBeNull();
    for (const row of m.whatIf) expect(row.p1.prob + row.p2.prob).toBeCloseTo(1, 12);
    const [now, hold, broken] = m.whatIf;
    expect(hold!.p1.prob).toBeGreaterThan(now!.p1.prob);
    expect(broken!.p1.prob).toBeLessThan(now!.p1.prob);
    expect(m.point!.ifP1Wins.p1.prob).toBeGreaterThan(m.point!.ifP1Loses.p1.prob);
  });

  it('shows only Now and the set rows in a tiebreak, and the grid around it', () => {
    const score = { setsA: 1, setsB: 0, gamesA: 6, gamesB: 6, pointsA: 4, pointsB: 3, server: 'B' };
    const m = buildTennisMatrix({ ...base, score });
    if (!m.ready) throw new Error('not ready');
    expect(m.whatIf.map((r) => r.label)).toEqual(['Now', 'Ann Able wins set', 'Bea Baker wins set']);
    const cell = (g: number, h: number) => m.grid.rows[g]![h];
    expect(cell(7, 6)).toBeNull();
    expect(cell(6, 7)).toBeNull();
    expect(cell(7, 0)).toBeNull();
    expect(cell(7, 5)).toMatchObject({ terminal: 'setP1' });
    expect(cell(5, 7)).toMatchObject({ terminal: 'setP2' });
    expect(cell(6, 6)).toMatchObject({ terminal: 'tb' });
    expect(cell(6, 4)!.prob1).toBe(cell(7, 5)!.prob1);
    // Winning this set wins a best-of-three match at one set up.
    expect(cell(6, 0)!.prob1).toBe(1);
    expect(cell(3, 2)).toMatchObject({ gx: 3, gy: 2 });
    expect(cell(3, 2)!.terminal).toBeUndefined();
    expect(m.grid.rows.every((row) => row.length === 8)).toBe(true);
    // B serves point 8, so B served the first point of the tiebreak, and the set's first game.
    expect(m.grid.firstServerOfSet).toBe('Y');
    expect(m.point).not.toBeNull();
  });

  it('gives no next point at 6-6 outside a tiebreak nor once the set is decided', () => {
    for (const score of [
      { gamesA: 6, gamesB: 6, inTiebreak: false, pointsA: '0', pointsB: '0' },
      { gamesA: 6, gamesB: 4, pointsA: '0', pointsB: '0' },
    ]) {
      const m = buildTennisMatrix({ ...base, score });
      if (!m.ready) throw new Error('not ready');
      expect(m.point).toBeNull();
    }
  });

  it('keeps every probability a number in [0, 1] for odd inputs', () => {
    const m = buildTennisMatrix({
      ...base,
      priceA: 1e-9,
      priceB: 5,
      score: { setsA: 'x', gamesB: 9, pointsA: 'ZZ', server: 7 },
    });
    if (!m.ready) throw new Error('not ready');
    const probs = [
      ...m.whatIf.flatMap((r) => [r.p1.prob, r.p2.prob]),
      ...m.grid.rows.flat().flatMap((c) => (c ? [c.prob1] : [])),
    ];
    for (const p of probs) {
      expect(Number.isFinite(p)).toBe(true);
      expect(p).toBeGreaterThanOrEqual(0);
      expect(p).toBeLessThanOrEqual(1);
    }
  });
});

describe('a set ends by its own rule', () => {
  // The deciding set of an "advantage" match at 6-6: a hold gives 7-6, not the set.
  const format = { bestOfSets: 3, finalSetRule: 'advantage' as const };
  const sixAll = state({ setsX: 1, setsY: 1, gamesX: 6, gamesY: 6, ptsX: 2 });
  const sevenSix = state({ setsX: 1, setsY: 1, gamesX: 7, gamesY: 6, ptsX: 1, server: 'Y' });
  const model = buildTennisModel(0.66, 0.62, 3, 'advantage');
  const names = { p1: 'Ann', p2: 'Bea' };

  it('after the game', () => {
    expect(stateAfterGame(sixAll, 'X', format)).toMatchObject({ setsX: 1, gamesX: 7, gamesY: 6, server: 'Y', ptsX: 0 });
    expect(stateAfterGame(sixAll, 'X', { bestOfSets: 3, finalSetRule: 'tb7' })).toMatchObject({ setsX: 2, gamesX: 0 });
  });

  it('in the row labels and set rows', () => {
    const f = buildTennisFigures(model, sixAll, format, names, true);
    expect(f.whatIf.map((r) => r.label)).toEqual([
      'Now',
      'Ann wins game',
      'Bea wins game',
      'Ann wins set',
      'Bea wins set',
    ]);
    expect(f.whatIf[1]!.p1.prob).toBeCloseTo(model.winProbFromState(stateAfterGame(sixAll, 'X', format)), 12);
  });

  it('for the next point', () => {
    expect(buildTennisFigures(model, sevenSix, format, names, true).point).not.toBeNull();
  });

  it('in the point call', () => {
    expect(tennisPointCall({ ...sixAll, ptsX: 3 }, 'X', 3, 'advantage').call).toBe('hold');
    expect(tennisPointCall({ ...sevenSix, ptsX: 3, ptsY: 0 }, 'X', 3, 'advantage').call).toBe('match');
  });
});

describe('point calls', () => {
  it.each([
    ['40-30, the server wins', state({ gamesX: 2, gamesY: 2, ptsX: 3, ptsY: 2 }), 'X', 'hold', true],
    ['30-40, the returner wins', state({ gamesX: 2, gamesY: 2, ptsX: 2, ptsY: 3 }), 'Y', 'break', true],
    ['40-40', state({ ptsX: 3, ptsY: 3 }), 'X', 'AD\u201340', false],
    ['AD-40 lost', state({ ptsX: 4, ptsY: 3 }), 'Y', '40\u201340', false],
    ['15-0', state({ ptsX: 0, ptsY: 0 }), 'X', '15\u20130', false],
    [
      'a tiebreak point',
      state({ gamesX: 6, gamesY: 6, inTiebreak: true, tbPtsX: 5, tbPtsY: 5 }),
      'X',
      'TB 6\u20135',
      false,
    ],
    ['the tiebreak won', state({ gamesX: 6, gamesY: 6, inTiebreak: true, tbPtsX: 6, tbPtsY: 5 }), 'X', 'set', true],
    ['a set point', state({ gamesX: 5, gamesY: 4, ptsX: 3, ptsY: 0 }), 'X', 'set', true],
    ['a match point', state({ setsX: 1, gamesX: 5, gamesY: 3, ptsX: 3, server: 'Y' }), 'X', 'match', true],
  ] as const)('%s', (_name, s, winner, call, big) => {
    const result = tennisPointCall(s, winner, 3, 'tb7');
    expect(result.call).toBe(call);
    expect(result.big).toBe(big);
  });

  it('keeps a deciding tiebreak to 10 going past 7', () => {
    const s = state({ setsX: 1, setsY: 1, gamesX: 6, gamesY: 6, inTiebreak: true, tbPtsX: 6, tbPtsY: 5 });
    expect(tennisPointCall(s, 'X', 3, 'tb10')).toEqual({
      call: 'TB 7\u20135',
      big: false,
      tb: true,
      parts: ['7', '5'],
    });
    expect(tennisPointCall(s, 'X', 3, 'tb7').call).toBe('match');
  });
});
