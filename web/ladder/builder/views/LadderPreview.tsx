// The designer's live ladder: painted by the same painter as every real
// ladder, from the fixed sample book, so each setting shows as it will look.
// The trader clicks a part to style it and drags a column to move it.
import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';

import { columnAtX, moveColumn } from '../../ladder-layout';
import { context2d, paintLadderHeader, paintLadderRows } from '../../ladder-paint';
import { formatLadderPnL, type LadderColumn } from '../../ladder-rows';
import type { LadderViewSettings } from '../../ladder-model';
import { loadShippedFonts } from '../../fonts';
import { sampleFlashAt, type PreviewKey, type PreviewRegion, type PreviewSample } from '../preview-model';

export interface PreviewFooter {
  orders: boolean;
  ordersOpen: boolean;
  chart: boolean;
  chartOpen: boolean;
}

export interface LadderPreviewProps {
  columns: readonly LadderColumn[];
  /** The order of the shown columns, which a drag changes. */
  order: readonly PreviewKey[];
  layoutFor: (order: readonly PreviewKey[]) => LadderColumn[];
  sample: PreviewSample;
  view: LadderViewSettings;
  rowHeight: number;
  formatPrice: (price: number) => string;
  formatDepth: (amount: number) => string;
  fontIds: readonly unknown[];
  footer: PreviewFooter | null;
  selected: PreviewRegion | null;
  onSelect: (region: PreviewRegion) => void;
  /** A finished move; `moved` is the column to select, none when the drag was cancelled. */
  onReorder: (order: PreviewKey[], moved: PreviewKey | null) => void;
  onFooter: () => void;
}

interface Drag {
  pointer: number;
  key: PreviewKey;
  order: PreviewKey[];
  moved: boolean;
}

const MAX_DPR = 2;

export function LadderPreview(props: LadderPreviewProps) {
  const { sample, view, rowHeight, formatPrice, formatDepth, footer, selected } = props;
  const headerRef = useRef<HTMLCanvasElement>(null);
  const rowsRef = useRef<HTMLCanvasElement>(null);
  const dragRef = useRef<Drag | null>(null);
  const [dragOrder, setDragOrder] = useState<PreviewKey[] | null>(null);
  const [fontsLoaded, setFontsLoaded] = useState(0);
  const columns = dragOrder ? props.layoutFor(dragOrder) : props.columns;
  const width = columns.reduce((end, c) => Math.max(end, c.x + c.width), 0);
  const rowsHeight = sample.rows.length * rowHeight;
  const dpr = Math.min(MAX_DPR, Math.max(1, typeof window !== 'undefined' ? window.devicePixelRatio || 1 : 1));

  const fontKey = props.fontIds.join('|');
  useEffect(() => {
    let live = true;
    void loadShippedFonts(fontKey.split('|')).then(() => {
      if (live) setFontsLoaded((n) => n + 1);
    });
    return () => {
      live = false;
    };
  }, [fontKey]);

  useLayoutEffect(() => {
    const flashAt = view.flashOnTrade ? sampleFlashAt(sample, view.flashOpacity) : null;
    const rowsCtx = context2d(rowsRef.current);
    if (rowsCtx) {
      rowsCtx.setTransform(dpr, 0, 0, dpr, 0, 0);
      paintLadderRows(rowsCtx, {
        rows: sample.rows,
        columns,
        rowHeight,
        scrollTop: 0,
        viewportWidth: width,
        viewportHeight: rowsHeight,
        theme: view.theme,
        formatPrice,
        formatDepth,
        formatPnL: formatLadderPnL,
        unmatchedByPrice: sample.orders,
        history: sample.history,
        highlightFirst3: view.highlightFirst3,
        boldCells: view.boldCells,
        boldByColumn: view.bold,
        pnlPercentMode: view.pnlInPercentage,
        maxTraded: sample.maxTraded,
        depthMax: sample.depthMax,
        dataCells: view.shadeByDepth,
        flashAt,
        bestBack: sample.bestBack,
        bestLay: sample.bestLay,
        lastPriceTraded: sample.lastTraded,
        flashAlpha: view.flashOpacity,
        fontFamily: view.fontFamily,
        fontByColumn: view.fonts,
        gridWeight: view.gridWeight,
        pillColumn: view.pillColumn,
      });
    }
    const headerCtx = context2d(headerRef.current);
    if (headerCtx) {
      headerCtx.setTransform(dpr, 0, 0, dpr, 0, 0);
      paintLadderHeader(headerCtx, {
        columns,
        rowHeight,
        viewportWidth: width,
        theme: view.theme,
        wom: sample.wom,
        lastPriceTraded: sample.lastTraded,
        formatPrice,
        pnlInPercentage: view.pnlInPercentage,
        currencySymbol: '$',
        formatDepth,
        fontFamily: view.fontFamily,
        fontByColumn: view.fonts,
        gridWeight: view.gridWeight,
      });
    }
  }, [columns, sample, view, rowHeight, formatPrice, formatDepth, width, rowsHeight, dpr, fontsLoaded]);

  const keyAt = (event: ReactPointerEvent<HTMLCanvasElement>, laidOut: readonly LadderColumn[]) => {
    const rect = event.currentTarget.getBoundingClientRect();
    return columnAtX(laidOut, event.clientX - rect.left)?.key as PreviewKey | undefined;
  };

  const onPointerDown = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    if (event.button !== 0) return;
    const key = keyAt(event, columns);
    if (!key) return;
    try {
      event.currentTarget.setPointerCapture(event.pointerId);
    } catch {
      // Without capture the drag still works while the pointer stays on the ladder.
    }
    dragRef.current = { pointer: event.pointerId, key, order: [...props.order], moved: false };
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const drag = dragRef.current;
    if (!drag || drag.pointer !== event.pointerId) return;
    const over = keyAt(event, props.layoutFor(drag.order));
    if (!over || over === drag.key) return;
    drag.order = moveColumn(drag.order, drag.key, over) as PreviewKey[];
    drag.moved = true;
    setDragOrder(drag.order);
  };
  const finish = (event: ReactPointerEvent<HTMLCanvasElement>, cancelled: boolean) => {
    const drag = dragRef.current;
    if (!drag || drag.pointer !== event.pointerId) return;
    dragRef.current = null;
    setDragOrder(null);
    if (drag.moved) props.onReorder(drag.order, cancelled ? null : drag.key);
    else props.onSelect(drag.key);
  };

  const outline =
    selected === 'header'
      ? { left: 0, top: 0, width, height: rowHeight }
      : selected
        ? (() => {
            const c = columns.find((col) => col.key === selected);
            return c ? { left: c.x, top: rowHeight, width: c.width, height: rowsHeight } : null;
          })()
        : null;

  return (
    <div className="lb-preview" style={{ width }} data-testid="ladder-preview">
      <div style={{ position: 'relative' }}>
        <canvas
          ref={headerRef}
          data-testid="preview-header"
          width={Math.round(width * dpr)}
          height={Math.round(rowHeight * dpr)}
          style={{ width, height: rowHeight, display: 'block', cursor: 'pointer' }}
          onClick={() => props.onSelect('header')}
        />
        <canvas
          ref={rowsRef}
          data-testid="preview-rows"
          data-columns={columns.map((c) => c.key).join(',')}
          data-rows={sample.rows.length}
          width={Math.round(width * dpr)}
          height={Math.round(rowsHeight * dpr)}
          style={{ width, height: rowsHeight, display: 'block', cursor: 'grab', touchAction: 'none' }}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={(e) => finish(e, false)}
          onPointerCancel={(e) => finish(e, true)}
        />
        {outline ? (
          <div className="lb-outline" data-testid="preview-outline" data-region={selected} style={outline} />
        ) : null}
      </div>
      {footer && (footer.orders || footer.chart) ? (
        <div className="lb-footer" style={{ width }}>
          {footer.orders ? (
            <button type="button" onClick={props.onFooter}>
              Orders 2 {footer.ordersOpen ? '▾' : '▴'}
            </button>
          ) : null}
          {footer.chart ? (
            <button type="button" onClick={props.onFooter}>
              Chart {footer.chartOpen ? '▾' : '▴'}
            </button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
