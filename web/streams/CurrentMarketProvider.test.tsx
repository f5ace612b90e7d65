// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { MainWindowProvider } from '../shell/main-window';
import { CurrentMarketProvider, marketIdFromLabel, useCurrentMarket } from './CurrentMarketProvider';

afterEach(cleanup);

describe('marketIdFromLabel', () => {
  it.each([
    ['1__dot__234:::marketView', '1.234'],
    ['0xabc:::marketView', '0xabc'],
    ['0xabc::::runner-1', '0xabc'],
    ['0x__dot__a::::marketInsightView::::all', '0x.a'],
    ['0xabc::::marketChartsView::::runner-1', null],
    ['::::runner-1', null],
    [':::marketView', null],
    ['', null],
    ['some-other-window', 'some-other-window'],
  ])('%j gives %j', (label, id) => {
    expect(marketIdFromLabel(label)).toBe(id);
  });
});

function Probe({ onValue }: { onValue: (value: ReturnType<typeof useCurrentMarket>) => void }) {
  const value = useCurrentMarket();
  onValue(value);
  return <span data-testid="current">{String(value.currentActiveMarketId)}</span>;
}

describe('CurrentMarketProvider', () => {
  it.each([
    ['main', 'null'],
    ['1__dot__5:::marketView', '1.5'],
  ])('starts %s at %s and changes only through its setter', (label, initial) => {
    let latest: ReturnType<typeof useCurrentMarket> | undefined;
    const view = render(
      <MainWindowProvider label={label}>
        <CurrentMarketProvider>
          <Probe onValue={(value) => (latest = value)} />
        </CurrentMarketProvider>
      </MainWindowProvider>,
    );
    expect(view.getByTestId('current').textContent).toBe(initial);
    act(() => latest?.setCurrentActiveMarketId('other'));
    expect(view.getByTestId('current').textContent).toBe('other');
  });

  it('refuses use outside the provider', () => {
    expect(() => render(<Probe onValue={() => undefined} />)).toThrow(
      'CurrentMarketContext must be used within the CurrentMarketProvider',
    );
  });
});
