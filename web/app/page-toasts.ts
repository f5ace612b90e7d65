// The page's toast functions that model and service code call come from the
// toast library only here, so those modules stay free of React.
import { toast } from 'react-toastify';

import { pageToasts } from '../session/connection/toast-gate';

export function installPageToasts(): void {
  pageToasts.error = (text, options) => void toast.error(text, options);
  pageToasts.info = (text, options) => void toast.info(text, options);
  pageToasts.warning = (text, options) => void toast.warning(text, options);
  pageToasts.success = (text, options) => void toast.success(text, options);
}
