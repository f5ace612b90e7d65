// The one-time question a crypto up/down market's window asks: show its
// prices in cents, as the exchange does, or in the trader's usual format.
// A trader who already reads every price in cents is never asked; closing
// the question keeps cents.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { displayOddsWithType } from '../ladder/price-format';
import { cryptoPriceQuestionState, usualPriceFormat } from '../settings/presets/presets';
import { useUserSettings } from '../settings/UserSettingsProvider';
import { useMainWindow } from '../shell/main-window';
import { useIsCryptoMarket, useMarketData } from './MarketProvider';
import { useCapturedKeys, WindowDialog } from './WindowDialog';

type PriceView = 'cents' | 'standard';

const SAMPLE_PRICES = [0.63, 0.62, 0.61] as const;
const SAMPLE_TICK = 0.01;
const FORMAT_NAMES = new Set(['cents', 'impliedOdds', 'percentage', 'probability']);

export function CryptoPriceViewChooser({ collapsed }: { collapsed: boolean }) {
  const crypto = useIsCryptoMarket();
  const { isMainWindow } = useMainWindow();
  const { settings, updateSettings, updateMultipleSettings } = useUserSettings();
  const { currentMarket } = useMarketData();
  const [answered, setAnswered] = useState(false);
  const state = cryptoPriceQuestionState(settings);
  const applies = crypto && !isMainWindow;

  // A trader who reads everything in cents has nothing to choose: noted once.
  const noted = useRef(false);
  useEffect(() => {
    if (!applies || state !== 'moot' || noted.current) return;
    noted.current = true;
    updateSettings('crypto.priceViewChosen', true);
  }, [applies, state, updateSettings]);

  const hasRunners = Array.isArray(currentMarket.runners) && currentMarket.runners.length > 0;
  if (!applies || state !== 'ask' || answered || collapsed || !hasRunners) return null;
  const choose = (view: PriceView) => {
    setAnswered(true);
    updateMultipleSettings([
      { path: 'crypto.priceView', value: view },
      { path: 'crypto.priceViewChosen', value: true },
    ]);
  };
  return <ChooserDialog usual={usualPriceFormat(settings)} onChoose={choose} />;
}

function ChooserDialog({ usual, onChoose }: { usual: string; onChoose: (view: PriceView) => void }) {
  const { t } = useTranslation();
  const centsCard = useRef<HTMLDivElement | null>(null);
  useCapturedKeys(() => onChoose('cents'));
  useEffect(() => centsCard.current?.focus(), []);

  const formatName = (format: string) =>
    t(`crypto.priceView.formats.${FORMAT_NAMES.has(format) ? format : 'impliedOdds'}`);
  const card = (view: PriceView, format: string, caption: string) => {
    const name = formatName(format);
    const [above, middle, below] = SAMPLE_PRICES.map((p) => displayOddsWithType(p, format, SAMPLE_TICK) ?? String(p));
    return (
      <div
        ref={view === 'cents' ? centsCard : undefined}
        tabIndex={-1}
        data-testid={`crypto-price-card-${view}`}
        style={{
          flex: 1,
          border: '1px solid #57534e',
          borderRadius: 6,
          padding: 10,
          textAlign: 'center',
          outline: 'none',
        }}
      >
        <div style={{ fontSize: 11, opacity: 0.7 }}>{caption}</div>
        <div data-testid="crypto-price-sample" style={{ margin: '6px 0', lineHeight: 1.3 }}>
          <div style={{ fontSize: 12, opacity: 0.7 }}>{above}</div>
          <div style={{ fontSize: 20, fontWeight: 700 }}>{middle}</div>
          <div style={{ fontSize: 12, opacity: 0.7 }}>{below}</div>
        </div>
        <div style={{ fontSize: 12, marginBottom: 8 }}>{name}</div>
        <button type="button" data-testid={`crypto-price-use-${view}`} onClick={() => onChoose(view)}>
          {t('crypto.priceView.use', { format: name.toLowerCase() })}
        </button>
      </div>
    );
  };

  return (
    <WindowDialog
      testId="crypto-price-chooser"
      role="dialog"
      zIndex={99000}
      maxWidth={420}
      labelledBy="crypto-price-title"
    >
      <button
        type="button"
        data-testid="crypto-price-close"
        aria-label={t('crypto.priceView.close')}
        title={t('crypto.priceView.close')}
        onClick={() => onChoose('cents')}
        style={{ position: 'absolute', top: 6, right: 6 }}
      >
        ×
      </button>
      <h2 id="crypto-price-title" style={{ fontSize: 14, margin: '0 24px 8px 0' }}>
        {t('crypto.priceView.title')}
      </h2>
      <p style={{ fontSize: 12, margin: '0 0 12px' }}>{t('crypto.priceView.body')}</p>
      <div style={{ display: 'flex', gap: 10 }}>
        {card('cents', 'cents', t('crypto.priceView.ridivedaza'))}
        {card('standard', usual, t('crypto.priceView.usual'))}
      </div>
      <p style={{ fontSize: 11, opacity: 0.7, margin: '10px 0 0' }}>{t('crypto.priceView.later')}</p>
    </WindowDialog>
  );
}
