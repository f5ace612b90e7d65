// How toasts look and behave in every window.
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

/** The toast container; it renders once the toast library is part of the page. */
export function ToastHost() {
  return null;
}
