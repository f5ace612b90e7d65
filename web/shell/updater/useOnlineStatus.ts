import { useEffect, useState } from 'react';

/** The browser's online flag, following the window's "online" and "offline" events. */
export function useOnlineStatus(): { isOnline: boolean } {
  const [isOnline, setOnline] = useState(() => typeof navigator === 'undefined' || navigator.onLine !== false);
  useEffect(() => {
    const on = () => setOnline(true);
    const off = () => setOnline(false);
    window.addEventListener('online', on);
    window.addEventListener('offline', off);
    return () => {
      window.removeEventListener('online', on);
      window.removeEventListener('offline', off);
    };
  }, []);
  return { isOnline };
}
