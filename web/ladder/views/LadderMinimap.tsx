// The depth minimap beside a ladder's body: painted from the ladder's model
// when the ladder asks, and on every scroll; a click or the wheel scrolls
// the ladder.

import { forwardRef, useEffect, useImperativeHandle, useMemo, useRef, type RefObject } from 'react';

import {
  createMinimapThrottle,
  MINIMAP_ATTACH_RETRY_MS,
  MINIMAP_BORDER,
  MINIMAP_WHEEL_FACTOR,
  minimapClickScrollTop,
  minimapData,
  paintMinimap,
  type MinimapContext,
  type MinimapRow,
} from '../minimap';
import { useLadderEnvironment } from './ladder-environment';

export interface MinimapHandle {
  request(): void;
}

export interface LadderMinimapProps {
  width: number;
  height: number;
  rowHeight: number;
  swapSides: boolean;
  scroller: RefObject<HTMLDivElement | null>;
  rows: () => MinimapRow[];
  onInteract: () => void;
}

export const LadderMinimap = forwardRef<MinimapHandle, LadderMinimapProps>(function LadderMinimap(
  { width, height, rowHeight, swapSides, scroller, rows, onInteract },
  ref,
) {
  const { clock, page } = useLadderEnvironment();
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const latest = useRef({ rows, width, height, rowHeight, swapSides });
  latest.current = { rows, width, height, rowHeight, swapSides };
  const scale = page.devicePixelRatio && page.devicePixelRatio > 0 ? page.devicePixelRatio : 1;

  const throttle = useMemo(
    () =>
      createMinimapThrottle({
        ...clock,
        paint: () => {
          const canvas = canvasRef.current;
          const el = scroller.current;
          let ctx: (MinimapContext & { setTransform?: (...a: number[]) => void }) | null = null;
          try {
            ctx = (canvas?.getContext('2d') as unknown as MinimapContext | null) ?? null;
          } catch {
            ctx = null;
          }
          if (!ctx || !el) return;
          const now = latest.current;
          const data = minimapData(now.rows());
          ctx.setTransform?.(scale, 0, 0, scale, 0, 0);
          paintMinimap(ctx, {
            data,
            width: now.width,
            height: now.height,
            scrollTop: el.scrollTop,
            totalHeight: data.values.length * now.rowHeight,
            visibleHeight: el.clientHeight,
            swapSides: now.swapSides,
          });
        },
      }),
    [clock, scroller, scale],
  );
  useImperativeHandle(ref, () => ({ request: () => throttle.request() }), [throttle]);

  useEffect(() => {
    let detach: (() => void) | undefined;
    let retry: unknown = null;
    const attach = () => {
      const el = scroller.current;
      if (!el) {
        retry = clock.setTimeout(attach, MINIMAP_ATTACH_RETRY_MS);
        return;
      }
      const onScroll = () => throttle.request();
      el.addEventListener('scroll', onScroll, { passive: true });
      detach = () => el.removeEventListener('scroll', onScroll);
      throttle.request();
    };
    attach();
    return () => {
      if (retry !== null) clock.clearTimeout(retry);
      detach?.();
      throttle.dispose();
    };
  }, [scroller, throttle, clock]);

  useEffect(() => throttle.request(), [throttle, width, height, swapSides]);

  if (width <= 0) return null;
  return (
    <canvas
      ref={canvasRef}
      data-minimap=""
      width={Math.round(width * scale)}
      height={Math.round(height * scale)}
      style={{
        width,
        height,
        display: 'block',
        borderLeft: `1px solid ${MINIMAP_BORDER}`,
        boxSizing: 'content-box',
        cursor: 'pointer',
      }}
      onClick={(event) => {
        const el = scroller.current;
        if (!el) return;
        const box = event.currentTarget.getBoundingClientRect();
        const fraction = box.height > 0 ? (event.clientY - box.top) / box.height : 0;
        onInteract();
        el.scrollTop = minimapClickScrollTop({
          fraction,
          rows: latest.current.rows().length,
          rowHeight: latest.current.rowHeight,
          viewportHeight: el.clientHeight,
        });
      }}
      onWheel={(event) => {
        const el = scroller.current;
        if (!el) return;
        onInteract();
        el.scrollTop += MINIMAP_WHEEL_FACTOR * event.deltaY;
      }}
    />
  );
});
