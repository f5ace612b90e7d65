import { describe, expect, it, vi } from 'vitest';
import { createToastGate } from './toast-gate';

describe('the error-toast gate', () => {
  it('drops error and info toasts while the switch is on, and wraps the error toast only once', () => {
    const error = vi.fn();
    const info = vi.fn();
    const toasts = { error, info, warning: vi.fn() };
    const gate = createToastGate(toasts);
    let blocked = true;
    gate.installErrorToastGate(() => blocked);
    const wrapped = toasts.error;
    gate.installErrorToastGate(() => blocked);
    expect(toasts.error).toBe(wrapped);

    toasts.error('bad');
    gate.showInfoToast('note');
    expect(error).not.toHaveBeenCalled();
    expect(info).not.toHaveBeenCalled();

    blocked = false;
    toasts.error('bad', { toastId: 'x' });
    gate.showInfoToast('note');
    expect(error).toHaveBeenCalledWith('bad', { toastId: 'x' });
    expect(info).toHaveBeenCalledWith('note', undefined);
  });

  it('a reader that throws lets toasts through', () => {
    const error = vi.fn();
    const toasts = { error, info: vi.fn(), warning: vi.fn() };
    createToastGate(toasts).installErrorToastGate(() => {
      throw new Error('no settings');
    });
    toasts.error('bad');
    expect(error).toHaveBeenCalledOnce();
  });
});
