// The grid layout's table of runners over the ladders: every runner of the
// market with its best back and lay prices, its last traded price and its
// P&L. It renders again only when one of its lines changes, not on every
// update of the market.

import { useTranslation } from 'react-i18next';

import { useMarketPriceDisplayType, useMarketSelector } from './MarketProvider';
import { GRID_ROW_HEIGHT, gridRowsEqual, marketGridHeight, marketGridRows } from './market-grid-rules';

const BACK = '#93c5fd';
const LAY = '#f9a8d4';
const GREEN = '#4ade80';
const RED = '#f87171';

// Fixed row heights with no borders between them, so the grid is exactly as tall as its rules say.
const cell = { padding: '0 6px', height: GRID_ROW_HEIGHT, boxSizing: 'border-box', whiteSpace: 'nowrap' } as const;
const number = { ...cell, textAlign: 'right', fontVariantNumeric: 'tabular-nums' } as const;

export function MarketGrid({ innerHeight }: { innerHeight: number }) {
  const { t } = useTranslation();
  const displayType = useMarketPriceDisplayType();
  const rows = useMarketSelector(
    ({ data, market }) => marketGridRows(data.currentMarket, market.marketPnL, displayType),
    gridRowsEqual,
  );
  const price = (value: number | null) => (value === null ? undefined : String(value));
  return (
    <div
      data-testid="market-grid"
      role="region"
      aria-label={t('market.gridView')}
      style={{ maxHeight: marketGridHeight(rows.length, innerHeight), overflowY: 'auto', marginBottom: 6 }}
    >
      <table style={{ width: '100%', borderCollapse: 'collapse', fontSize: 12 }}>
        <thead style={{ position: 'sticky', top: 0, background: '#292524', color: '#a8a29e' }}>
          <tr>
            <th style={{ ...cell, textAlign: 'left' }}>{t('market.betsList.column.runner')}</th>
            <th style={number}>{t('shared.back')}</th>
            <th style={number}>{t('shared.lay')}</th>
            <th style={number}>{t('market.lastTraded')}</th>
            <th style={number}>{t('shared.pnl')}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row, index) => (
            <tr
              key={row.selectionId}
              data-testid="market-grid-row"
              data-selection-id={row.selectionId}
              data-back={price(row.back)}
              data-lay={price(row.lay)}
              data-last={price(row.last)}
              style={{ background: index % 2 === 0 ? '#0c0a09' : '#1c1917' }}
            >
              <td style={{ ...cell, maxWidth: 220, overflow: 'hidden', textOverflow: 'ellipsis' }} title={row.name}>
                {row.name}
              </td>
              <td data-testid="market-grid-back" style={{ ...number, color: BACK }}>
                {row.backText}
              </td>
              <td data-testid="market-grid-lay" style={{ ...number, color: LAY }}>
                {row.layText}
              </td>
              <td data-testid="market-grid-last" style={number}>
                {row.lastText}
              </td>
              <td
                data-testid="market-grid-pnl"
                style={{ ...number, color: row.pnl > 0 ? GREEN : row.pnl < 0 ? RED : undefined }}
              >
                {row.pnl === 0 ? '' : row.pnl.toFixed(2)}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
