// The designer's right-hand pane: the selected part of the ladder's own rows,
// the settings search and the six menus of settings that apply everywhere.
import { createContext, useContext, useDeferredValue, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { searchLadderSettings } from '../../ladder-settings-search';
import { SKIN_KEY_GROUPS, skinKeysForSide } from '../../looks';
import { ladderFontSize } from '../../ladder-rows';
import { fontById, fontStack, fontTooltip, LADDER_FONTS, MAX_COLUMN_FONT_PX, MIN_COLUMN_FONT_PX } from '../../fonts';
import { chooseFontChanges, currentLook, rememberedFont, useLooksFontChanges } from '../look-fonts';
import { cryptoPriceViewOf } from '../../../settings/defaults';
import { resolvePriceDisplayType } from '../../../settings/normalize';
import { getAtPath } from '../../../settings/store';
import { useUserSettings } from '../../../settings/UserSettingsProvider';
import { PREVIEW_LABELS, rowHeightOf, storeColumns, type PreviewKey, type PreviewRegion } from '../preview-model';
import { ColourField, ColourRows, useLookColours } from './ColourField';
import { LookCards } from './LookCards';
import { differsFromShipped, Row, Segmented, shippedValue, Slider, SliderRow, Switch, SwitchRow } from './rows';

export type MenuId = 'look' | 'size' | 'cells' | 'format' | 'footer' | 'behaviour';
export const MENUS: readonly { id: MenuId; label: string }[] = [
  { id: 'look', label: 'Look' },
  { id: 'size', label: 'Size & fit' },
  { id: 'cells', label: 'Book' },
  { id: 'format', label: 'Format' },
  { id: 'footer', label: 'Footer' },
  { id: 'behaviour', label: 'Behaviour' },
];

/** The faces this machine can show, measured once when the page opens. */
export const InstalledFontsContext = createContext<readonly string[]>([]);

const percent = (v: number) => `${Math.round(v * 100)}%`;
const px = (v: number) => `${v}px`;
const isNonNegative = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;

// ---- the rows every menu and region shares ------------------------------------------

const BoldAll = () => (
  <SwitchRow
    path="marketGlobal.boldLadderCells"
    label="Bold all"
    description="The default for every column. Switching it clears any per-column choices."
    alsoWrite={[{ path: 'ladderColumns.bold', value: {} }]}
  />
);
const RowHeight = () => (
  <SliderRow
    path="marketGlobal.ladderRowHeight"
    label="Row height"
    description="Text size follows it."
    min={10}
    max={36}
    step={2}
    fallback={20}
    format={px}
  />
);
const ShortenNumbers = () => (
  <SwitchRow path="marketGlobal.shortenNumbers" label="Shorten numbers" description="1.4K instead of 1400." />
);
const ShadeByDepth = () => (
  <SwitchRow
    path="marketGlobal.dataCellColouring"
    label="Shade cells by depth"
    onUnlessFalse
    description="Fills the cell and draws a bar as wide as the money resting there. Off paints a flat cell instead."
  />
);
const Highlight3 = () => (
  <SwitchRow
    path="marketGlobal.justHighlight3BestPrices"
    label="Highlight 3 best"
    description="Paints the whole column and dims everything but the best three."
  />
);
function FlashRows() {
  const { settings } = useUserSettings();
  return (
    <>
      <SwitchRow
        path="marketGlobal.flashOnTrade"
        label="Flash on trade"
        onUnlessFalse
        description="When a price trades, the depth cell opposite it shows how much went through. Needs a live market to see."
      />
      {getAtPath(settings, 'marketGlobal.flashOnTrade') !== false ? (
        <SliderRow
          path="marketGlobal.flashOpacity"
          label="Flash strength"
          min={0.1}
          max={1}
          step={0.05}
          fallback={1}
          format={percent}
          description={(v) =>
            v >= 1 ? 'Solid — the flash replaces the cell.' : 'Fades the flash toward the ladder background.'
          }
        />
      ) : null}
      {getAtPath(settings, 'marketGlobal.flashOnTrade') !== false ? (
        <>
          <ColourField role="tradedFlash" />
          <ColourField role="tradedFlashText" />
        </>
      ) : null}
    </>
  );
}
const StakeOnOrders = () => (
  <SwitchRow path="marketGlobal.showExchangeStakeOnOrders" label="Orders show value as stake" />
);
function RestingOrderOn() {
  const { settings, storedSettings, updateSettings } = useUserSettings();
  const path = 'marketGlobal.restingOrderColumn';
  const value = getAtPath(settings, path) === 'traded' ? 'traded' : 'price';
  const active = getAtPath(settings, 'ladderColumns.active');
  const tradedShown = Array.isArray(active) && active.includes('traded');
  return (
    <Row
      label="Resting order shows on"
      changed={differsFromShipped(storedSettings, path)}
      onReset={() => updateSettings(path, shippedValue(path))}
      description={
        value === 'traded'
          ? tradedShown
            ? 'Your order shows in place of the volume traded at its price.'
            : 'Traded is hidden, so your orders show on the price column.'
          : undefined
      }
    >
      <Segmented
        label="Resting order shows on"
        value={value}
        options={[
          { value: 'price', label: 'Odds/price column' },
          { value: 'traded', label: 'Traded column' },
        ]}
        onChange={(next) => updateSettings(path, next)}
      />
    </Row>
  );
}
const SwapSides = () => (
  <SwitchRow
    path="marketGlobal.invertedColorsInLadder"
    label="Back is red, Lay is blue"
    description="Also your trading style. Off: a click joins the queue beside the volume it lands on. On: it takes that volume, matched now at the price shown, and the two colours swap over."
  />
);
const HighOddsOnTop = () => (
  <SwitchRow
    path="marketGlobal.invertedValuesInLadder"
    label="High odds at the top"
    description="Flips the whole ladder, not just the prices."
  />
);
const Recentre = () => (
  <SwitchRow
    path="marketGlobal.centerLadderOnColumnClick"
    label="Re-centre when you click a price"
    onUnlessFalse
    description="The clicked price jumps to the middle."
  />
);
function PriceFormat() {
  const { settings, storedSettings, updateSettings } = useUserSettings();
  const path = 'global.priceDisplayType';
  return (
    <Row
      label="Price format"
      description="Your bets use the same format."
      changed={differsFromShipped(storedSettings, path)}
      onReset={() => updateSettings(path, shippedValue(path))}
    >
      <Segmented
        label="Price format"
        value={resolvePriceDisplayType(getAtPath(settings, 'global'))}
        options={[
          { value: 'impliedOdds', label: 'ODDS' },
          { value: 'cents', label: '¢' },
          { value: 'percentage', label: '%' },
          { value: 'probability', label: '0.00' },
        ]}
        onChange={(next) => updateSettings(path, next)}
      />
    </Row>
  );
}
const PnlPercent = () => (
  <SwitchRow path="marketGlobal.pnlInPercentage" label="Show P&L as a %" description="Instead of currency." />
);
const GridLines = () => (
  <SliderRow
    path="marketGlobal.ladderGridWeight"
    label="Grid lines"
    min={0}
    max={2}
    step={0.25}
    fallback={1}
    valid={isNonNegative}
    format={(v) => (v === 0 ? 'none' : `${v}×`)}
    description={(v) =>
      v === 0 ? 'None — the cells carry the grid on their own.' : 'How heavy the lines between cells are.'
    }
  />
);

// ---- per-column rows ---------------------------------------------------------------

interface ColumnRowProps {
  column: PreviewKey;
  /** The column's width in the preview, for the share slider's value text. */
  widthPx?: number;
}

const storeName = (column: PreviewKey) => storeColumns([column])[0] as string;

export function ColumnShare({ column, widthPx, label = 'Share of the width' }: ColumnRowProps & { label?: string }) {
  const { settings, storedSettings, updateSettings } = useUserSettings();
  const path = `ladderColumns.width.${storeName(column)}`;
  const raw = getAtPath(settings, path);
  const value = typeof raw === 'number' && Number.isFinite(raw) && raw > 0 ? raw : 1;
  const stored = getAtPath(storedSettings, path);
  return (
    <Row
      label={label}
      description="Taken from the other columns — the ladder stays the same size."
      changed={stored !== undefined && stored !== 1}
      onReset={() => updateSettings(path, 1)}
    >
      <Slider
        label={label}
        value={value}
        min={0.5}
        max={2}
        step={0.1}
        text={widthPx === undefined ? '' : `${widthPx}px`}
        onChange={(next) => updateSettings(path, Math.round(next * 10) / 10)}
      />
    </Row>
  );
}

function ColumnTextSize({ column }: ColumnRowProps) {
  const { settings, storedSettings, updateSettings } = useUserSettings();
  const path = `ladderColumns.fontSize.${storeName(column)}`;
  const raw = getAtPath(settings, path);
  const fixed = typeof raw === 'number' && Number.isFinite(raw) && raw > 0;
  const rowHeight = rowHeightOf(getAtPath(settings, 'marketGlobal.ladderRowHeight'));
  const value = fixed ? raw : ladderFontSize(rowHeight);
  const stored = getAtPath(storedSettings, path);
  return (
    <Row
      label="Text size"
      description={fixed ? 'Fixed for this column.' : 'Following the row height.'}
      changed={typeof stored === 'number' && stored > 0}
      onReset={() => updateSettings(path, 0)}
    >
      <Slider
        label="Text size"
        value={value}
        min={MIN_COLUMN_FONT_PX}
        max={MAX_COLUMN_FONT_PX}
        step={1}
        text={px(value)}
        onChange={(next) => updateSettings(path, next)}
      />
    </Row>
  );
}

function ColumnFont({ column }: ColumnRowProps) {
  const { settings, storedSettings, updateSettings, updateMultipleSettings } = useUserSettings();
  const installed = useContext(InstalledFontsContext);
  const name = storeName(column);
  const raw = getAtPath(settings, `ladderColumns.font.${name}`);
  const current = typeof raw === 'string' ? raw : '';
  const clear = () => {
    const fonts = getAtPath(storedSettings, 'ladderColumns.font');
    const rest = { ...(fonts && typeof fonts === 'object' ? (fonts as Record<string, unknown>) : {}) };
    delete rest[name];
    updateMultipleSettings([{ path: 'ladderColumns.font', value: rest }]);
  };
  const missing = current !== '' && !installed.includes(current);
  return (
    <Row label="Font" description="Just this column." changed={current !== ''} onReset={clear}>
      <select
        aria-label="Font"
        value={current}
        onChange={(e) => updateSettings(`ladderColumns.font.${name}`, e.currentTarget.value)}
      >
        <option value="">Same as the ladder</option>
        {missing ? <option value={current}>{`${fontById(current)?.label ?? current} — not installed`}</option> : null}
        {LADDER_FONTS.filter((f) => installed.includes(f.id)).map((f) => (
          <option key={f.id} value={f.id}>
            {f.label}
          </option>
        ))}
      </select>
    </Row>
  );
}

export function ColumnBold({ column, label = 'Bold numbers' }: ColumnRowProps & { label?: string }) {
  const { settings, storedSettings, updateSettings, updateMultipleSettings } = useUserSettings();
  const name = storeName(column);
  const own = getAtPath(settings, `ladderColumns.bold.${name}`);
  const on = typeof own === 'boolean' ? own : getAtPath(settings, 'marketGlobal.boldLadderCells') === true;
  const bold = getAtPath(storedSettings, 'ladderColumns.bold');
  const clear = () => {
    const rest = { ...(bold && typeof bold === 'object' ? (bold as Record<string, unknown>) : {}) };
    delete rest[name];
    updateMultipleSettings([{ path: 'ladderColumns.bold', value: rest }]);
  };
  return (
    <Row
      label={label}
      description="Just this column."
      changed={typeof getAtPath(storedSettings, `ladderColumns.bold.${name}`) === 'boolean'}
      onReset={clear}
    >
      <Switch on={on} label={label} onChange={(next) => updateSettings(`ladderColumns.bold.${name}`, next)} />
    </Row>
  );
}

const Note = ({ children }: { children: ReactNode }) => <p className="lb-note">{children}</p>;

/** The colours of one part of the ladder; a side's depend on how the look paints its cells. */
function RegionColours({ region }: { region: PreviewRegion }) {
  const { settings } = useUserSettings();
  const { theme } = useLookColours();
  const shade = getAtPath(settings, 'marketGlobal.dataCellColouring') !== false;
  const roles = region === 'lay' || region === 'back' ? skinKeysForSide(region, theme, shade) : SKIN_KEY_GROUPS[region];
  return <ColourRows roles={roles} />;
}

/** The rows of one selected part of the ladder, then its colours. */
export function RegionRows({ region, widthPx }: { region: PreviewRegion; widthPx?: number }) {
  return (
    <>
      <RegionSettingRows region={region} widthPx={widthPx} />
      <RegionColours region={region} />
    </>
  );
}

function RegionSettingRows({ region, widthPx }: { region: PreviewRegion; widthPx?: number }) {
  if (region === 'header') return <Note>The bars show how the money is split between the two sides.</Note>;
  const shared = (
    <>
      <ColumnShare column={region} widthPx={widthPx} />
      {region !== 'history' ? (
        <>
          <ColumnFont column={region} />
          <ColumnTextSize column={region} />
        </>
      ) : null}
    </>
  );
  switch (region) {
    case 'pnl':
      return (
        <>
          <PnlPercent />
          <ShortenNumbers />
          {shared}
          <ColumnBold column={region} />
        </>
      );
    case 'center':
      return (
        <>
          <PriceFormat />
          <RestingOrderOn />
          <Recentre />
          <HighOddsOnTop />
          {shared}
        </>
      );
    case 'lay':
    case 'back':
      return (
        <>
          <ShadeByDepth />
          <Highlight3 />
          <SwapSides />
          <ShortenNumbers />
          <FlashRows />
          <StakeOnOrders />
          {shared}
          <ColumnBold column={region} />
        </>
      );
    case 'traded':
      return (
        <>
          <RestingOrderOn />
          <ShortenNumbers />
          {shared}
          <ColumnBold column={region} />
        </>
      );
    case 'history':
      return (
        <>
          <Note>
            Rising and falling bars are painted with the P&amp;L colours — recolour those on the P&amp;L column.
          </Note>
          {shared}
        </>
      );
  }
}

// ---- menus -----------------------------------------------------------------------------

export interface MenuProps {
  shown: readonly PreviewKey[];
  widths: Readonly<Record<string, number>>;
}

function SizeMenu({ shown, widths }: MenuProps) {
  const { updateSettings } = useUserSettings();
  return (
    <>
      <RowHeight />
      <SliderRow
        path="marketGlobal.ladderRowWidth"
        label="Ladder width"
        min={1}
        max={10}
        step={1}
        fallback={3}
        format={String}
        description="Ten fixed steps. The window itself resizes next time you open one."
      />
      <SwitchRow
        path="marketGlobal.dynamicLadderWidth"
        label="Fill the window"
        onUnlessFalse
        description="Ladders stretch to share the width of the market window."
      />
      <TypeChooser />
      <BoldAll />
      <div className="lb-subhead">
        Share of the width{' '}
        <button type="button" onClick={() => updateSettings('ladderColumns.width', {})}>
          Reset
        </button>
      </div>
      {shown.map((key) => (
        <ColumnShare key={key} column={key} widthPx={widths[key]} label={PREVIEW_LABELS[key]} />
      ))}
    </>
  );
}

function TypeChooser() {
  const { settings, updateMultipleSettings } = useUserSettings();
  const installed = useContext(InstalledFontsContext);
  const mg = getAtPath(settings, 'marketGlobal');
  const look = currentLook(mg);
  const chosen = (getAtPath(settings, 'marketGlobal.ladderFont') as string | undefined) || 'system';
  const ownLabel = fontById(look.ownFont)?.label;
  return (
    <div className="lb-type">
      <div className="lb-subhead">Type</div>
      <div className="lb-type-list" role="group" aria-label="Type">
        {LADDER_FONTS.map((font) => {
          const present = installed.includes(font.id);
          return (
            <button
              key={font.id}
              type="button"
              aria-pressed={font.id === chosen}
              disabled={!present}
              title={present ? fontTooltip(font) : `${font.label} is not installed on this machine`}
              style={{ fontFamily: fontStack(font.id) }}
              onClick={() => updateMultipleSettings(chooseFontChanges(mg, font.id))}
            >
              {font.label}
              {present ? null : <span className="lb-missing"> not installed</span>}
            </button>
          );
        })}
      </div>
      {rememberedFont(mg, look.id) !== undefined ? (
        <button type="button" onClick={() => updateMultipleSettings(useLooksFontChanges(mg))}>
          Use the look’s font
        </button>
      ) : null}
      <Note>
        A ladder is columns of digits read downwards, and canvas has no way to force tabular figures — a fixed-width
        family is the only way to make every row line up.
      </Note>
      <Note>
        {`Fonts are kept per look, so this is your ${look.label} — pick another look and it brings its own face, come back and yours is here again.`}
        {ownLabel ? ` This one comes with ${ownLabel}.` : null}
      </Note>
    </div>
  );
}

function BookMenu({ shown }: MenuProps) {
  const { settings, updateSettings } = useUserSettings();
  const bold = getAtPath(settings, 'ladderColumns.bold');
  const anyOwn = Boolean(bold && typeof bold === 'object' && Object.keys(bold).length > 0);
  return (
    <>
      <Highlight3 />
      <GridLines />
      <FlashRows />
      <StakeOnOrders />
      <RestingOrderOn />
      <BoldAll />
      <div className="lb-subhead">
        Per column{' '}
        {anyOwn ? (
          <button type="button" onClick={() => updateSettings('ladderColumns.bold', {})}>
            Follow the switch above
          </button>
        ) : null}
      </div>
      {shown
        .filter((key) => key !== 'history' && key !== 'center')
        .map((key) => (
          <ColumnBold key={key} column={key} label={PREVIEW_LABELS[key]} />
        ))}
    </>
  );
}

function TickViewRow() {
  const { settings, storedSettings, updateSettings } = useUserSettings();
  const path = 'marketGlobal.tickView';
  return (
    <Row
      label="Price steps"
      changed={differsFromShipped(storedSettings, path)}
      onReset={() => updateSettings(path, shippedValue(path))}
    >
      <select
        aria-label="Price steps"
        value={getAtPath(settings, path) === 'fullRange' ? 'fullRange' : 'standard'}
        onChange={(e) => updateSettings(path, e.currentTarget.value)}
      >
        <option value="standard">Standard (109)</option>
        <option value="fullRange">Full range (171)</option>
      </select>
    </Row>
  );
}

function FormatMenu() {
  return (
    <>
      <HighOddsOnTop />
      <TickViewRow />
      <SwitchRow path="marketGlobal.force99TickLadder" label="Cents on quarter/half-cent markets" />
      <ShortenNumbers />
      <PriceFormat />
      <PnlPercent />
      <Note>
        History and Traded switch on and off with the chips above the board. Drag a column on the ladder itself to move
        it; Lay, Price, Back and P&amp;L are the ladder and cannot be hidden.
      </Note>
    </>
  );
}

function FooterMenu() {
  const { settings } = useUserSettings();
  const orders = Boolean(getAtPath(settings, 'marketGlobal.showBetPanelOnLadder'));
  const chart = getAtPath(settings, 'marketGlobal.showChartOnLadder') !== false;
  return (
    <>
      <SwitchRow
        path="marketGlobal.showBetPanelOnLadder"
        label="Orders"
        description="Off removes it from every runner."
      />
      {orders ? (
        <>
          <SwitchRow
            path="marketGlobal.betPanelExpanded"
            label="Start with orders open"
            onUnlessFalse
            description="How a NEW ladder opens. The arrow on a runner still changes just that window."
          />
          <SwitchRow
            path="marketGlobal.betPanelSplit"
            label="Split back and lay orders"
            onUnlessFalse
            description="Two columns instead of one list."
          />
          <SliderRow
            path="marketGlobal.orderFontPx"
            label="Order text size"
            min={9}
            max={20}
            step={1}
            fallback={14}
            format={px}
            description="The orders behind the Orders button, and the strip itself."
          />
        </>
      ) : null}
      <SwitchRow
        path="marketGlobal.showChartOnLadder"
        label="Chart"
        onUnlessFalse
        description="Off removes it from every runner."
      />
      {chart ? (
        <SwitchRow
          path="marketGlobal.openRunnerChartByDefault"
          label="Start with the chart open"
          description="How a new ladder opens."
        />
      ) : null}
      <Note>
        Turn both off and the strip goes entirely, giving the ladder its 22px back. It stays collapsed on the board
        either way — the panels behind it are a runner’s runtime, and unfolding them here would shove the grid around
        while you edit it.
      </Note>
    </>
  );
}

function BehaviourMenu() {
  return (
    <>
      <Recentre />
      <SwitchRow
        path="marketGlobal.dragToReprice"
        label="Drag an order to move it"
        onUnlessFalse
        description="Dragging a resting order to another price CANCELS it and places a new one there. Off makes the pills fixed."
      />
    </>
  );
}

const FORMAT_NAMES = new Set(['impliedOdds', 'cents', 'percentage', 'probability']);

function CryptoPrices() {
  const { t } = useTranslation();
  const { settings, storedSettings, updateMultipleSettings } = useUserSettings();
  const usual = resolvePriceDisplayType(getAtPath(settings, 'global'));
  const name = t(`crypto.priceView.formats.${FORMAT_NAMES.has(usual) ? usual : 'impliedOdds'}`);
  const write = (value: unknown) =>
    updateMultipleSettings([
      { path: 'crypto.priceView', value },
      { path: 'crypto.priceViewChosen', value: true },
    ]);
  return (
    <Row
      label={t('crypto.priceView.label')}
      description={t('crypto.priceView.note')}
      changed={differsFromShipped(storedSettings, 'crypto.priceView')}
      onReset={() => write(shippedValue('crypto.priceView'))}
    >
      <Segmented
        label={t('crypto.priceView.label')}
        value={cryptoPriceViewOf(settings)}
        options={[
          { value: 'cents', label: 'Cents' },
          { value: 'standard', label: t('crypto.priceView.standard', { format: name }) },
        ]}
        onChange={write}
      />
    </Row>
  );
}

function LookMenu() {
  const { settings } = useUserSettings();
  const look = currentLook(getAtPath(settings, 'marketGlobal'));
  return (
    <>
      <LookCards />
      <ShadeByDepth />
      <SwapSides />
      <SwitchRow path="marketGlobal.oldLadderNoBorder" label="Brighter cell borders" description="Legacy looks only." />
      <ColourRows roles={SKIN_KEY_GROUPS.shared} />
      <Note>
        {`Colours are kept per look, so these are your ${look.label}. Click a column on the board to recolour that column.`}
      </Note>
      <CryptoPrices />
    </>
  );
}

export function MenuBody({ id, ...props }: MenuProps & { id: MenuId }) {
  switch (id) {
    case 'look':
      return <LookMenu />;
    case 'size':
      return <SizeMenu {...props} />;
    case 'cells':
      return <BookMenu {...props} />;
    case 'format':
      return <FormatMenu />;
    case 'footer':
      return <FooterMenu />;
    case 'behaviour':
      return <BehaviourMenu />;
  }
}

// ---- search --------------------------------------------------------------------------

export function SettingsSearch({ onChoose }: { onChoose: (group: string) => void }) {
  const [text, setText] = useState('');
  const deferred = useDeferredValue(text);
  const hits = deferred.trim() ? searchLadderSettings(deferred) : [];
  const choose = (group: string) => {
    setText('');
    onChoose(group);
  };
  return (
    <div className="lb-search">
      <input
        type="search"
        placeholder="Search settings"
        aria-label="Search settings"
        value={text}
        onChange={(e) => setText(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Escape') setText('');
          else if (e.key === 'Enter') {
            const first = searchLadderSettings(text)[0];
            if (first) choose(first.group);
          }
        }}
      />
      {deferred.trim() ? (
        hits.length === 0 ? (
          <div className="lb-search-none">No match.</div>
        ) : (
          <ul className="lb-search-hits">
            {hits.map((hit) => (
              <li key={hit.path}>
                <button type="button" onClick={() => choose(hit.group)}>
                  {hit.label} <span className="lb-hit-group">{hit.groupLabel}</span>
                </button>
              </li>
            ))}
          </ul>
        )
      ) : null}
    </div>
  );
}
