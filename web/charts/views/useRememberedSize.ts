// A window's logical size, stored 400 ms after the last resize so the next
// opening of that kind of window takes it.

import { useEffect } from 'react';

import { windowControls } from '../../shell/native';
import { useStoredState } from '../../shell/useStoredState';

export const SIZE_SETTLE_MS = 400;

export function useRememberedSize(key: string, minWidth: number, minHeight = 150): void {
  const [, setWindowSize] = useStoredState<{ width: number; height: number } | null>(key, null);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onResize = () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        const win = windowControls();
        void Promise.all([win.innerSize(), win.scaleFactor()])
          .then(([size, scale]) => {
            const s = scale > 0 ? scale : 1;
            const width = Math.round(size.width / s);
            const height = Math.round(size.height / s);
            if (width > minWidth && height > minHeight) setWindowSize({ width, height });
          })
          .catch(() => {});
      }, SIZE_SETTLE_MS);
    };
    window.addEventListener('resize', onResize);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('resize', onResize);
    };
  }, [setWindowSize, minWidth, minHeight]);
}
