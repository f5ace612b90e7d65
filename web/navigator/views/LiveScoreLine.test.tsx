// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { liveScoreLine } from '../vocabulary/live-score';
import { LiveScoreLine } from './LiveScoreLine';

afterEach(cleanup);

function weights(root: HTMLElement): [string | null, string][] {
  return [...root.querySelectorAll('span span')].map((span) => [
    span.textContent,
    (span as HTMLElement).style.fontWeight,
  ]);
}

describe('LiveScoreLine', () => {
  it('renders nothing without a line', () => {
    const { container } = render(<LiveScoreLine line={null} />);
    expect(container.innerHTML).toBe('');
  });

  it('draws tennis sets with the last one semibold and the text as title', () => {
    const line = liveScoreLine({ live: true, score: '6-4, 7-6(5), 2-1', period: 'S3' });
    const { container } = render(<LiveScoreLine line={line} className="score" />);
    const run = container.firstElementChild as HTMLElement;
    expect(run.title).toBe('S3 6-4 7-6 2-1');
    expect(run.textContent).toBe('S3 6-4 7-6 2-1');
    expect(run.className).toBe('score');
    expect(run.style.whiteSpace).toBe('nowrap');
    expect(run.style.fontVariantNumeric).toBe('tabular-nums');
    expect(weights(run).slice(1)).toEqual([
      ['6-4', '400'],
      ['7-6', '400'],
      ['2-1', '600'],
    ]);
  });

  it('draws an esports map under way in normal weight after the semibold maps score', () => {
    const line = liveScoreLine({ live: true, score: '07-05|1-0|Bo3', period: '2/3' });
    const { container } = render(<LiveScoreLine line={line} />);
    const run = container.firstElementChild as HTMLElement;
    expect(run.textContent).toBe(line?.text);
    expect(weights(run)).toEqual([
      ['Map 2', ''],
      ['1-0', '600'],
      ['(7-5)', '400'],
    ]);
  });
});
