// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { TennisScoreWidget } from '../TennisScoreWidget';
import { shortPlayerName } from '../tennis-score-rules';

afterEach(cleanup);

const live = (values: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({
  dataSource: { values, ...extra },
});
const marks = (set: number) =>
  [...document.querySelectorAll(`[data-set="${set}"] [data-mark]`)].map((el) => [
    el.textContent,
    el.getAttribute('data-mark'),
  ]);

describe('TennisScoreWidget', () => {
  it('marks the player with more games as the current set leader, 10 games to 8', () => {
    render(
      <TennisScoreWidget
        event={{ name: 'Ilsa Marovic v Tomas Brell' }}
        live={live({ player1SetScores: '10', player2SetScores: '8' })}
        slim
        isInline
      />,
    );
    expect(marks(1)).toEqual([
      ['10', 'leader'],
      ['8', 'plain'],
    ]);
  });

  it('shows a won earlier set in green and the current set leader in yellow: 6-4, 3-5', () => {
    render(
      <TennisScoreWidget
        event={{ name: 'A One v B Two' }}
        live={live({ player1SetScores: '6,3', player2SetScores: '4,5' })}
        slim
        isInline
      />,
    );
    expect(marks(1)).toEqual([
      ['6', 'won'],
      ['4', 'plain'],
    ]);
    expect(marks(2)).toEqual([
      ['3', 'plain'],
      ['5', 'leader'],
    ]);
    const won = document.querySelector('[data-set="1"] [data-mark=won]') as HTMLElement;
    const leader = document.querySelector('[data-set="2"] [data-mark=leader]') as HTMLElement;
    expect(won.style.color).toBe('rgb(74, 222, 128)');
    expect(leader.style.color).toBe('rgb(250, 204, 21)');
  });

  it('shows no points box without points and no sets without both lists', () => {
    render(
      <TennisScoreWidget event={{ name: 'A One v B Two' }} live={live({ player1SetScores: '6,3' })} slim isInline />,
    );
    expect(screen.queryByTestId('tennis-points')).toBeNull();
    expect(screen.queryByTestId('tennis-sets')).toBeNull();
    cleanup();
    render(
      <TennisScoreWidget
        event={{ name: 'A One v B Two' }}
        live={live({ player1PointsWon: '15', player2PointsWon: '' })}
        slim
        isInline
      />,
    );
    expect(screen.getByTestId('tennis-points').textContent).toBe('15');
  });

  it('takes the runner names, swapped when runner two is player one, and dots the server', () => {
    const runners = [
      { id: 'r1', runnerName: 'Ilsa Marovic' },
      { id: 'r2', runnerName: 'Tomas Brell' },
    ];
    render(
      <TennisScoreWidget
        event={{ name: 'X v Y' }}
        live={live({ player1: 'r2', player2: 'r1' }, { server: '2' })}
        runners={runners}
        slim
        isInline
      />,
    );
    const rows = [...document.querySelectorAll('[data-player]')] as HTMLElement[];
    expect(rows.map((r) => r.title)).toEqual(['Tomas Brell', 'Ilsa Marovic']);
    expect(rows.map((r) => r.textContent)).toEqual(['T. Brell', 'I. Marovic']);
    expect(rows[1]?.querySelector('[data-testid=tennis-server]')).not.toBeNull();
  });

  it.each([
    ['Ilsa Marovic', 'I. Marovic'],
    ['Juan Martin del Potro', 'J. Martin del Potro'],
    ['Nadal', 'Nadal'],
    ['J. Smith', 'J. Smith'],
    ['Smith/Jones', 'Smith/Jones'],
    ['Smith, J', 'Smith, J'],
    ['3rd Seed', '3rd Seed'],
  ])('shortPlayerName(%s) is %s', (name, short) => {
    expect(shortPlayerName(name)).toBe(short);
  });
});
