// The trader's switch that silences error toasts page-wide
// (`global.blockMarketErrors`). The page's error-toast function is wrapped
// once, at first mount; the info toast handed to other parts of the page
// asks the same gate on every call.

import { readStoredSetting } from '../stored-settings';

export interface ToastOptions {
  toastId?: string;
  autoClose?: number | false;
  pauseOnFocusLoss?: boolean;
  closeOnClick?: boolean;
}

export type ToastFn = (text: string, options?: ToastOptions) => void;

export interface PageToasts {
  error: ToastFn;
  info: ToastFn;
  warning: ToastFn;
  success?: ToastFn;
}

export const BLOCK_ERRORS_PATH = 'global.blockMarketErrors';

export function createToastGate(toasts: PageToasts) {
  let readBlocked: () => boolean = () => false;
  let installed = false;

  const blocked = (): boolean => {
    try {
      return readBlocked() === true;
    } catch {
      return false;
    }
  };

  return {
    toasts,
    /** Once per page; later calls only update the reader. */
    installErrorToastGate(read: () => boolean = () => readStoredSetting(BLOCK_ERRORS_PATH) === true): void {
      readBlocked = read;
      if (installed) return;
      installed = true;
      const original = toasts.error;
      toasts.error = (text, options) => {
        if (!blocked()) original(text, options);
      };
    },
    showInfoToast: ((text, options) => {
      if (!blocked()) toasts.info(text, options);
    }) as ToastFn,
  };
}

const quiet: ToastFn = () => {};

/** The page's toasts; the toast library fills these in when it is part of the page. */
export const pageToasts: PageToasts = { error: quiet, info: quiet, warning: quiet, success: quiet };

const pageGate = createToastGate(pageToasts);

export const installErrorToastGate = pageGate.installErrorToastGate;
export const showInfoToast = pageGate.showInfoToast;
export const showErrorToast: ToastFn = (text, options) => pageToasts.error(text, options);
export const showWarningToast: ToastFn = (text, options) => pageToasts.warning(text, options);
