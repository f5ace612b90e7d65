// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { TitledPanel } from './TitledPanel';

afterEach(cleanup);

it('shows a heading only when a title is given, above its children in a column', () => {
  const titled = render(
    <TitledPanel title="Sports" ignored="x">
      <p>body</p>
    </TitledPanel>,
  ).container.firstElementChild as HTMLElement;
  expect(titled.style.flexDirection).toBe('column');
  expect([...titled.children].map((child) => child.textContent)).toEqual(['Sports', 'body']);
  expect(titled.hasAttribute('ignored')).toBe(false);

  const plain = render(
    <TitledPanel>
      <p>body</p>
    </TitledPanel>,
  ).container.firstElementChild as HTMLElement;
  expect([...plain.children].map((child) => child.tagName)).toEqual(['P']);
});
