// A tennis score in the value form of the inline scoreboard widget.

export interface TennisScore {
  setsA: number;
  setsB: number;
  gamesA: number;
  gamesB: number;
  pointsA: string | number;
  pointsB: string | number;
  setScoresA: readonly number[] | null;
  setScoresB: readonly number[] | null;
  server: 'A' | 'B';
  inTiebreak: boolean;
  trail: readonly (readonly [number, number])[] | null;
}

const pointsText = (v: unknown) => (v === undefined || v === null ? '' : String(v));

export function toLiveScoreValues(score: TennisScore | null | undefined) {
  if (!score) return null;
  const sets = (list: readonly number[] | null, games: number) =>
    list && list.length > 0 ? list.join(',') : String(games);
  return {
    dataSource: {
      values: {
        player1PointsWon: pointsText(score.pointsA),
        player2PointsWon: pointsText(score.pointsB),
        player1SetScores: sets(score.setScoresA, score.gamesA),
        player2SetScores: sets(score.setScoresB, score.gamesB),
        serving: score.server === 'B' ? '2' : '1',
      },
    },
  };
}
