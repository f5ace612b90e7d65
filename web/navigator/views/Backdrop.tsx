// The faded image at the right of a card or row; it stops its download when
// the card goes away.

import { useEffect, useRef, useState } from 'react';

import { useCachedImage } from './cached-image';
import { IMAGE_SIZES } from './formats';

export interface BackdropProps {
  image?: unknown;
  /** Extra classes of the layer. */
  layer?: string;
  /** Draw nothing without an image. */
  bare?: boolean;
  /** Width of the image, as a fraction ("1/2", "3/5", "2/3"). */
  span?: string;
}

const widthOf = (span: string): string => {
  const [a, b] = span.split('/').map(Number);
  return a && b ? `${(a / b) * 100}%` : '50%';
};

export function Backdrop({ image, layer = '', bare = false, span = '1/2' }: BackdropProps) {
  const { src, onError } = useCachedImage(image, IMAGE_SIZES.backdrop);
  const [loaded, setLoaded] = useState(false);
  const ref = useRef<HTMLImageElement | null>(null);
  useEffect(() => setLoaded(false), [src]);
  useEffect(() => {
    const img = ref.current;
    return () => {
      if (!img) return;
      img.onload = null;
      img.onerror = null;
      img.removeAttribute('src');
    };
  }, [src]);
  if (!src) return bare ? null : <div className={`zv-backdrop-plain ${layer}`} aria-hidden="true" />;
  return (
    <img
      ref={ref}
      className={`zv-backdrop ${layer}`}
      src={src}
      alt=""
      aria-hidden="true"
      loading="lazy"
      decoding="async"
      fetchPriority="low"
      onLoad={() => setLoaded(true)}
      onError={onError}
      style={{ width: widthOf(span), opacity: loaded ? 0.12 : 0 }}
    />
  );
}
