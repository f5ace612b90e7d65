// How toasts look and behave in every window.
import { useEffect } from 'react';
import { toast, ToastContainer } from 'react-toastify';

import { pageTestHooks } from './roles';

export const TOAST_OPTIONS = {
  position: 'bottom-right',
  autoClose: 1500,
  limit: 1,
  theme: 'dark',
  hideProgressBar: true,
  pauseOnFocusLoss: false,
  pauseOnHover: true,
  closeOnClick: true,
} as const;

/** The event by which automation builds show a toast from outside the page. */
export const TEST_TOAST_EVENT = 'zr-test-toast';

export function ToastHost() {
  useEffect(() => {
    if (!pageTestHooks) return;
    const onTestToast = (event: Event) => {
      const { text, autoClose } = JSON.parse(String((event as CustomEvent).detail)) as {
        text: string;
        autoClose?: number | false;
      };
      toast(text, autoClose === undefined ? {} : { autoClose });
    };
    document.addEventListener(TEST_TOAST_EVENT, onTestToast);
    return () => document.removeEventListener(TEST_TOAST_EVENT, onTestToast);
  }, []);
  return <ToastContainer {...TOAST_OPTIONS} />;
}
