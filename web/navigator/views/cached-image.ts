// Thumbnails through the local image cache: the cache's address of a bucket
// image, falling back to the image's own address, then to nothing.

import { useCallback, useEffect, useState } from 'react';

import { IMAGE_BUCKET_HOST } from '../../session/frontdoor/endpoints';

/**
 * The cache's base address, from the shell's page address for its image
 * scheme: accepted only as zvimg://localhost or http(s)://zvimg.localhost.
 */
export function imageCacheBase(address: unknown): string | null {
  if (typeof address !== 'string' || address === '') return null;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  const path = url.pathname === '' || url.pathname === '/';
  if (!path || url.search !== '' || url.hash !== '') return null;
  const scheme = url.protocol;
  const ok =
    (scheme === 'zvimg:' && url.host === 'localhost') ||
    ((scheme === 'http:' || scheme === 'https:') && url.host === 'zvimg.localhost');
  return ok ? `${address.replace(/\/$/, '')}/` : null;
}

// The shell serves the image scheme on this address (zvimg://localhost/<size>/<image>).
let pageBase: string | null | undefined;
const shellImageAddress = (): string => 'zvimg://localhost';

export interface CachedImageOptions {
  base?: string | null;
  bucketHost?: string;
}

export function cachedImageUrl(url: unknown, size: number, options: CachedImageOptions = {}): unknown {
  const base = options.base !== undefined ? options.base : (pageBase ??= imageCacheBase(shellImageAddress()));
  if (!base || typeof url !== 'string' || url === '') return url;
  let host: string;
  try {
    host = new URL(url).host.toLowerCase();
  } catch {
    return url;
  }
  if (host !== (options.bucketHost ?? IMAGE_BUCKET_HOST)) return url;
  return `${base}${size}/${encodeURIComponent(url)}`;
}

export interface CachedImage {
  src: string | null;
  failed: boolean;
  onError: () => void;
}

/** Step 0 the cache's address, step 1 the URL itself, step 2 nothing; a new URL starts again. */
export function useCachedImage(url: unknown, size: number, options?: CachedImageOptions): CachedImage {
  const [state, setState] = useState<{ url: unknown; step: 0 | 1 | 2 }>({ url, step: 0 });
  const step = Object.is(state.url, url) ? state.step : 0;
  useEffect(() => {
    if (!Object.is(state.url, url)) setState({ url, step: 0 });
  }, [url, state.url]);
  const cached = cachedImageUrl(url, size, options);
  const direct = typeof url === 'string' && url !== '' ? url : null;
  const first = typeof cached === 'string' && cached !== '' ? cached : null;
  const onError = useCallback(() => {
    setState((current) => {
      const at = Object.is(current.url, url) ? current.step : 0;
      if (at === 0) return { url, step: first !== null && first !== direct ? 1 : 2 };
      return { url, step: 2 };
    });
  }, [url, first, direct]);
  const src = step === 0 ? first : step === 1 ? direct : null;
  return { src, failed: src === null, onError };
}
