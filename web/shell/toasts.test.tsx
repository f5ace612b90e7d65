// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { toast } from 'react-toastify';
import { afterEach, expect, it } from 'vitest';

import { ToastHost } from './toasts';

afterEach(cleanup);

it('the host shows a toast raised anywhere in the page, one at a time', async () => {
  render(<ToastHost />);
  act(() => {
    toast('Order placed');
  });
  expect((await screen.findByText('Order placed')).closest('.Toastify__toast')).toBeTruthy();
  act(() => {
    toast('Order cancelled');
  });
  // The limit holds the second back while the first is up.
  expect(screen.queryByText('Order cancelled')).toBeNull();
});
