// @vitest-environment jsdom
import { cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';

import { openBuilder } from './open-builder.test-support';

beforeAll(() => {
  // jsdom has no PointerEvent; a mouse event carries the fields the preview reads.
  if (typeof window.PointerEvent === 'undefined') {
    class FakePointerEvent extends MouseEvent {
      pointerId: number;
      constructor(type: string, init: PointerEventInit = {}) {
        super(type, init);
        this.pointerId = init.pointerId ?? 1;
      }
    }
    (window as unknown as { PointerEvent: unknown }).PointerEvent = FakePointerEvent;
  }
});
afterEach(cleanup);

const selectedRegion = () => screen.queryByTestId('preview-outline')?.getAttribute('data-region') ?? null;
// An unmeasured board keeps the fixed width: 48 px a column from the left.
const xOf = (index: number) => index * 48 + 20;

describe('column chips', () => {
  it('removing the selected History deselects it; adding Traded puts it after Back and selects it', () => {
    const page = openBuilder();
    fireEvent.pointerDown(screen.getByTestId('preview-rows'), { button: 0, clientX: xOf(0), pointerId: 1 });
    fireEvent.pointerUp(screen.getByTestId('preview-rows'), { clientX: xOf(0), pointerId: 1 });
    expect(selectedRegion()).toBe('history');

    fireEvent.click(screen.getByTitle('Hide the History column'));
    expect(page.stored('ladderColumns.active')).toEqual(['pnl', 'sell', 'center', 'buy']);
    expect(selectedRegion()).toBeNull();
    expect(screen.getByText('Click any part of the ladder to style it.')).toBeTruthy();

    fireEvent.click(screen.getByTitle('Show the Traded column'));
    expect(page.stored('ladderColumns.active')).toEqual(['pnl', 'sell', 'center', 'buy', 'traded']);
    expect(selectedRegion()).toBe('traded');
    expect(screen.getByTitle('Hide the Traded column').textContent).toBe('✓ Traded');
  });
});

describe('dragging a column on the preview', () => {
  it.each([
    { name: 'a release after a move stores the order and selects the moved column', end: 'up', selected: 'lay' },
    { name: 'a cancelled drag still stores the order but selects nothing', end: 'cancel', selected: null },
  ])('$name', ({ end, selected }) => {
    const page = openBuilder();
    const rows = screen.getByTestId('preview-rows');
    fireEvent.pointerDown(rows, { button: 0, clientX: xOf(2), pointerId: 3 });
    fireEvent.pointerMove(rows, { clientX: xOf(3), pointerId: 3 });
    fireEvent.pointerMove(rows, { clientX: xOf(4), pointerId: 3 });
    expect(rows.getAttribute('data-columns')).toBe('history,pnl,center,back,lay');
    expect(page.stored('ladderColumns.active')).toEqual(['history', 'pnl', 'sell', 'center', 'buy']);
    if (end === 'up') fireEvent.pointerUp(rows, { clientX: xOf(4), pointerId: 3 });
    else fireEvent.pointerCancel(rows, { pointerId: 3 });
    expect(page.stored('ladderColumns.active')).toEqual(['history', 'pnl', 'center', 'buy', 'sell']);
    expect(selectedRegion()).toBe(selected);
  });

  it('a click on the header selects it, and a press with another button does nothing', () => {
    openBuilder();
    fireEvent.pointerDown(screen.getByTestId('preview-rows'), { button: 2, clientX: xOf(1), pointerId: 1 });
    fireEvent.pointerUp(screen.getByTestId('preview-rows'), { clientX: xOf(1), pointerId: 1 });
    expect(selectedRegion()).toBeNull();
    fireEvent.click(screen.getByTestId('preview-header'));
    expect(selectedRegion()).toBe('header');
    expect(screen.getByText('The bars show how the money is split between the two sides.')).toBeTruthy();
  });
});

describe('settings rows', () => {
  it('a slider writes at once, the badge counts it, and ↺ puts the shipped value back', () => {
    const page = openBuilder();
    expect(screen.queryByTestId('changed-badge')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Size & fit' }));
    fireEvent.change(screen.getByRole('slider', { name: 'Row height' }), { target: { value: '24' } });
    expect(page.stored('marketGlobal.ladderRowHeight')).toBe(24);
    const badge = screen.getByTestId('changed-badge');
    expect(badge.textContent).toBe('1 changed');
    expect(badge.getAttribute('title')).toBe('1 ladder setting differs from the shipped default');
    page.write('marketGlobal.justHighlight3BestPrices', true);
    expect(screen.getByTestId('changed-badge').getAttribute('title')).toBe(
      '2 ladder settings differ from the shipped defaults',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Reset Row height to default' }));
    expect(page.stored('marketGlobal.ladderRowHeight')).toBe(20);
  });

  it('Bold all clears the per-column choices in the same write', () => {
    const page = openBuilder();
    page.write('ladderColumns.bold', { sell: true });
    fireEvent.click(screen.getByRole('button', { name: 'Book' }));
    fireEvent.click(screen.getByRole('switch', { name: 'Bold all' }));
    expect(page.stored('marketGlobal.boldLadderCells')).toBe(true);
    expect(page.stored('ladderColumns.bold')).toEqual({});
  });

  it('search says when nothing matches, Escape clears it, and a hit opens its menu', async () => {
    openBuilder();
    const box = screen.getByRole('searchbox', { name: 'Search settings' });
    fireEvent.change(box, { target: { value: 'qqqqzzzz' } });
    expect(await screen.findByText('No match.')).toBeTruthy();
    fireEvent.keyDown(box, { key: 'Escape' });
    expect((box as HTMLInputElement).value).toBe('');
    fireEvent.change(box, { target: { value: 'grid lines' } });
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(screen.getByRole('button', { name: 'Book' }).getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByRole('slider', { name: 'Grid lines' })).toBeTruthy();
  });
});

describe('look cards', () => {
  const cards = () => [...document.querySelectorAll('.lb-look-card')].map((c) => c.getAttribute('data-look'));
  it('show two looks until asked for the rest; a card chooses its look with its face', () => {
    const page = openBuilder();
    page.write('marketGlobal.ladderLook', 'dark-v2');
    page.write('marketGlobal.ladderFont', 'inter');
    expect(cards()).toEqual(['bright-legacy', 'dark-trading']);
    fireEvent.click(screen.getByRole('button', { name: 'Show 4 more' }));
    expect(cards()).toEqual(['bright-legacy', 'dark-legacy', 'dark-trading', 'web-trading', 'dark-beach', 'dark-v2']);
    const card = (id: string) => document.querySelector(`.lb-look-card[data-look="${id}"]`) as HTMLElement;
    expect(card('dark-v2').getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(card('web-trading'));
    expect(page.stored('marketGlobal.ladderLook')).toBe('web-trading');
    expect(page.stored('marketGlobal.ladderFont')).toBe('ibm-plex-mono');
    expect(card('web-trading').getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(card('dark-v2'));
    expect(page.stored('marketGlobal.ladderFont')).toBe('inter');
    fireEvent.click(screen.getByRole('button', { name: 'Show fewer' }));
    expect(cards()).toHaveLength(2);
  });
});
