// @vitest-environment jsdom
import { act, cleanup, render, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { cachedImageUrl, imageCacheBase, useCachedImage } from './cached-image';
import { FlashValue } from './FlashValue';

afterEach(cleanup);

describe('FlashValue', () => {
  it('does not animate on mount; each change animates with its direction', () => {
    const { container, rerender } = render(<FlashValue value="2.00" order={2} />);
    expect(container.querySelector('[data-tick]')).toBeNull();
    rerender(<FlashValue value="2.50" order={2.5} />);
    expect(container.querySelector('[data-tick]')?.getAttribute('data-tick')).toBe('up');
    expect(container.querySelector('.zv-flash-price')).not.toBeNull();
    rerender(<FlashValue value="1.80" order={1.8} flash="score" />);
    expect(container.querySelector('[data-tick]')?.getAttribute('data-tick')).toBe('down');
    expect(container.querySelector('.zv-flash-score')).not.toBeNull();
    rerender(<FlashValue value="—" order={Number.NaN} flash="none" />);
    expect(container.querySelector('[data-tick]')?.getAttribute('data-tick')).toBe('flat');
  });

  it('does not animate when the value comes back the same', () => {
    const { container, rerender } = render(<FlashValue value={3} />);
    rerender(<FlashValue value={3} />);
    expect(container.querySelector('[data-tick]')).toBeNull();
  });
});

describe('cached images', () => {
  const bucket = 'images.example.test';
  const image = `https://${bucket}/a/b.png?x=1`;

  it.each([
    ['zvimg://localhost', 'zvimg://localhost/'],
    ['zvimg://localhost/', 'zvimg://localhost/'],
    ['https://zvimg.localhost', 'https://zvimg.localhost/'],
    ['http://zvimg.localhost/', 'http://zvimg.localhost/'],
    ['zvimg://elsewhere', null],
    ['https://zvimg.localhost/path', null],
    ['file:///zvimg', null],
    ['', null],
  ])('takes %s as the base %s', (address, base) => {
    expect(imageCacheBase(address)).toBe(base);
  });

  it('routes only bucket images through the cache, by size', () => {
    const options = { base: 'zvimg://localhost/', bucketHost: bucket };
    expect(cachedImageUrl(image, 64, options)).toBe(`zvimg://localhost/64/${encodeURIComponent(image)}`);
    expect(cachedImageUrl('https://elsewhere.test/x.png', 64, options)).toBe('https://elsewhere.test/x.png');
    expect(cachedImageUrl('not a url', 64, options)).toBe('not a url');
    expect(cachedImageUrl(image, 64, { base: null, bucketHost: bucket })).toBe(image);
  });

  it('falls back from the cache to the image itself, then to nothing; a new image starts again', () => {
    const options = { base: 'zvimg://localhost/', bucketHost: bucket };
    const { result, rerender } = renderHook(({ url }) => useCachedImage(url, 128, options), {
      initialProps: { url: image },
    });
    expect(result.current.src).toBe(`zvimg://localhost/128/${encodeURIComponent(image)}`);
    act(() => result.current.onError());
    expect(result.current.src).toBe(image);
    act(() => result.current.onError());
    expect(result.current).toMatchObject({ src: null, failed: true });
    const other = 'https://elsewhere.test/y.png';
    rerender({ url: other });
    expect(result.current.src).toBe(other);
    act(() => result.current.onError());
    expect(result.current).toMatchObject({ src: null, failed: true });
  });
});
