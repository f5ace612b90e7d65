// The look cards: each look drawn as a small ladder with the trader's own
// colours, borders, sides and the face they keep for that look, so choosing
// one shows what they will get rather than the factory palette.
import { useContext, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';

import { context2d, paintLadderRows } from '../../ladder-paint';
import { formatLadderPnL } from '../../ladder-rows';
import { effectivePriceDisplayType, priceFormatter } from '../../ladder-model';
import { fontStack, loadShippedFonts } from '../../fonts';
import { ladderTheme } from '../../looks';
import { ServicesContext } from '../../../orders/views/ServicesProvider';
import { createLocationService } from '../../../settings/location-service';
import { getAtPath } from '../../../settings/store';
import { useUserSettings } from '../../../settings/UserSettingsProvider';
import { chooseLookChanges, currentLook, LOOK_CATALOGUE, rememberedFont, type LookEntry } from '../look-fonts';
import { LOOK_CARD_WIDTH, lookCardLadder } from '../preview-model';

const FIRST_LOOKS = new Set(['bright-legacy', 'dark-trading']);
const MAX_DPR = 2;
const CENT = 0.01;
const fallbackLocation = createLocationService();

const objectOf = (value: unknown): Record<string, unknown> =>
  value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

function LookCard({ look, pressed, onChoose }: { look: LookEntry; pressed: boolean; onChoose: () => void }) {
  const { settings } = useUserSettings();
  const services = useContext(ServicesContext);
  const location = services?.locationService ?? fallbackLocation;
  const canvas = useRef<HTMLCanvasElement>(null);
  const [fontsLoaded, setFontsLoaded] = useState(0);
  const mg = objectOf(getAtPath(settings, 'marketGlobal'));
  const font = rememberedFont(mg, look.id) ?? look.ownFont;
  const ladder = useMemo(() => lookCardLadder(LOOK_CARD_WIDTH), []);
  const theme = useMemo(
    () =>
      ladderTheme(
        {
          look: look.id,
          invertedColors: mg.invertedColorsInLadder === true,
          brighterBorders: mg.oldLadderNoBorder === true,
        },
        objectOf(mg.ladderSkin),
      ),
    [look.id, mg.invertedColorsInLadder, mg.oldLadderNoBorder, mg.ladderSkin],
  );
  const displayType = effectivePriceDisplayType(settings, false);
  const shade = theme.depthBars === true || mg.dataCellColouring !== false;
  const grid = mg.ladderGridWeight;

  useEffect(() => {
    let live = true;
    void loadShippedFonts([font]).then(() => {
      if (live) setFontsLoaded((n) => n + 1);
    });
    return () => {
      live = false;
    };
  }, [font]);

  useLayoutEffect(() => {
    const ctx = context2d(canvas.current);
    if (!ctx) return;
    const dpr = Math.min(MAX_DPR, Math.max(1, window.devicePixelRatio || 1));
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    const { sample, columns, width, rowHeight } = ladder;
    paintLadderRows(ctx, {
      rows: sample.rows,
      columns,
      rowHeight,
      scrollTop: 0,
      viewportWidth: width,
      viewportHeight: sample.rows.length * rowHeight,
      theme,
      formatPrice: priceFormatter({
        displayType,
        runnerTick: CENT,
        displayTick: CENT,
        orderTick: CENT,
        view: 'standard',
      }),
      formatDepth: (n: number) => location.formatNumberOverwrite(n, 0),
      formatPnL: formatLadderPnL,
      unmatchedByPrice: sample.orders,
      history: sample.history,
      maxTraded: sample.maxTraded,
      depthMax: sample.depthMax,
      dataCells: shade,
      bestBack: sample.bestBack,
      bestLay: sample.bestLay,
      lastPriceTraded: sample.lastTraded,
      fontFamily: fontStack(font),
      gridWeight: typeof grid === 'number' && Number.isFinite(grid) && grid >= 0 ? grid : 1,
    });
  }, [ladder, theme, displayType, location, shade, font, grid, fontsLoaded]);

  const { width, rowHeight, sample } = ladder;
  const height = sample.rows.length * rowHeight;
  const dpr = Math.min(MAX_DPR, Math.max(1, typeof window !== 'undefined' ? window.devicePixelRatio || 1 : 1));
  return (
    <button type="button" className="lb-look-card" aria-pressed={pressed} data-look={look.id} onClick={onChoose}>
      <canvas
        ref={canvas}
        width={Math.round(width * dpr)}
        height={Math.round(height * dpr)}
        style={{ width, height }}
        aria-hidden="true"
      />
      <span>{look.label}</span>
    </button>
  );
}

export function LookCards() {
  const { settings, updateMultipleSettings } = useUserSettings();
  const [all, setAll] = useState(false);
  const mg = getAtPath(settings, 'marketGlobal');
  const current = currentLook(mg).id;
  const looks = all ? LOOK_CATALOGUE : LOOK_CATALOGUE.filter((l) => FIRST_LOOKS.has(l.id));
  const hidden = LOOK_CATALOGUE.length - FIRST_LOOKS.size;
  return (
    <div className="lb-looks">
      <div className="lb-look-cards" role="group" aria-label="Look">
        {looks.map((look) => (
          <LookCard
            key={look.id}
            look={look}
            pressed={look.id === current}
            onChoose={() => updateMultipleSettings(chooseLookChanges(mg, look.id))}
          />
        ))}
      </div>
      <button type="button" className="lb-link" onClick={() => setAll(!all)}>
        {all ? 'Show fewer' : `Show ${hidden} more`}
      </button>
    </div>
  );
}
