// The window's inner width in logical pixels, kept current on resize.

import { useEffect, useState } from 'react';

const widthNow = (): number => (typeof window === 'undefined' ? 0 : window.innerWidth);

export function useWindowWidth(): number {
  const [width, setWidth] = useState(widthNow);
  useEffect(() => {
    const onResize = () => setWidth(widthNow());
    window.addEventListener('resize', onResize);
    onResize();
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return width;
}
