// The ladder look designer: a live preview ladder on the left, every ladder
// setting on the right. Each control writes the settings at once, so every
// open ladder follows while the trader edits; there is nothing to save.
import { useContext, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';

import { changedLayoutPaths, insertColumn, removeColumn } from '../../ladder-layout';
import { effectivePriceDisplayType, ladderTicks, ladderViewSettings, priceFormatter } from '../../ladder-model';
import { ServicesContext } from '../../../orders/views/ServicesProvider';
import { createLocationService } from '../../../settings/location-service';
import { getAtPath } from '../../../settings/store';
import { useUserSettings } from '../../../settings/UserSettingsProvider';
import { hasBackend } from '../../../shell/native';
import { windowControls } from '../../../shell/native/plugins';
import { TITLE_BAR_HEIGHT } from '../../../shell/roles';
import { OpenPickerContext } from './ColourField';
import { LadderPreview } from './LadderPreview';
import { BuilderSheet, type SheetId } from './Sheets';
import {
  CANONICAL_COLUMNS,
  hasFooterStrip,
  PREVIEW_LABELS,
  previewColumnLayout,
  previewColumns,
  previewRowCount,
  previewSample,
  previewWidth,
  previewWindow,
  storeColumns,
  type PreviewKey,
  type PreviewRegion,
} from '../preview-model';
import { availableFonts } from '../../fonts';
import { InstalledFontsContext, MENUS, MenuBody, RegionRows, SettingsSearch, type MenuId } from './SettingsPane';
import { enterBuilderWindow } from '../window-size';
import './builder.css';

const fallbackLocation = createLocationService();
const OPTIONAL_COLUMNS: readonly PreviewKey[] = ['history', 'traded'];
const MENU_IDS = new Set<string>(MENUS.map((m) => m.id));

function useBoardSize() {
  const ref = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => setSize({ width: el.clientWidth, height: el.clientHeight });
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return [ref, size] as const;
}

function changedBadgeTitle(n: number): string {
  return n === 1
    ? '1 ladder setting differs from the shipped default'
    : `${n} ladder settings differ from the shipped defaults`;
}

export function LadderBuilderRoute() {
  const { settings, storedSettings, updateSettings } = useUserSettings();
  const navigate = useNavigate();
  const services = useContext(ServicesContext);
  const location = services?.locationService ?? fallbackLocation;
  const [selectedState, setSelected] = useState<PreviewRegion | null>(null);
  const [openMenu, setOpenMenu] = useState<MenuId | null>('look');
  const paneRef = useRef<HTMLDivElement>(null);
  const footerMenuRef = useRef<HTMLDivElement>(null);
  const [boardRef, board] = useBoardSize();
  const [installedFonts] = useState<readonly string[]>(() => availableFonts());
  const [sheet, setSheet] = useState<SheetId | null>(null);
  const [openPicker, setOpenPicker] = useState<string | null>(null);
  const picker = useMemo(() => ({ open: openPicker, setOpen: setOpenPicker }), [openPicker]);

  useEffect(() => {
    if (!hasBackend()) return;
    const leave = enterBuilderWindow(windowControls());
    return () => void leave();
  }, []);

  const view = useMemo(() => ladderViewSettings(settings), [settings]);
  const mg = (settings.marketGlobal ?? {}) as Record<string, unknown>;
  const shown = useMemo(() => previewColumns(getAtPath(settings, 'ladderColumns.active')), [settings]);
  const selected =
    selectedState && (selectedState === 'header' || shown.includes(selectedState)) ? selectedState : null;
  useEffect(() => {
    // A column that stops being shown cannot stay selected.
    if (selectedState !== selected) setSelected(selected);
  }, [selectedState, selected]);

  const width = previewWidth({
    rowWidth: mg.ladderRowWidth,
    dynamicLadderWidth: mg.dynamicLadderWidth,
    boardWidth: board.width,
    columns: shown.length,
  });
  const widthFactors = getAtPath(settings, 'ladderColumns.width');
  const layoutFor = useMemo(
    () => (order: readonly PreviewKey[]) => previewColumnLayout(order, width, widthFactors),
    [width, widthFactors],
  );
  const columns = useMemo(() => layoutFor(shown), [layoutFor, shown]);
  const widths = useMemo(() => Object.fromEntries(columns.map((c) => [c.key, c.width])), [columns]);

  const ticks = useMemo(
    () => ladderTicks({ centsFold: view.centsFold, view: view.view, inverted: view.inverted }),
    [view.centsFold, view.view, view.inverted],
  );
  const strip = hasFooterStrip(mg);
  const rowCount = previewRowCount(board.height, view.rowHeight, strip, ticks.prices.length);
  const sample = useMemo(() => {
    const ascending = [...ticks.prices].sort((a, b) => a - b);
    return previewSample(ascending, previewWindow(ticks.prices, rowCount));
  }, [ticks.prices, rowCount]);
  const displayType = effectivePriceDisplayType(settings, false);
  const formatPrice = useMemo(
    () =>
      priceFormatter({
        displayType,
        runnerTick: ticks.runnerTick,
        displayTick: ticks.displayTick,
        orderTick: ticks.orderTick,
        view: view.view,
      }),
    [displayType, ticks.runnerTick, ticks.displayTick, ticks.orderTick, view.view],
  );
  const formatDepth = useMemo(
    () =>
      view.shortenNumbers
        ? (n: number) => location.formatNumberOverwrite(n, 0)
        : (n: number) => location.formatNumber(n),
    [location, view.shortenNumbers],
  );
  const columnFonts = getAtPath(settings, 'ladderColumns.font');
  const fontIds = useMemo(
    () => [
      mg.ladderFont,
      ...Object.values((mg.ladderFontByLook ?? {}) as object),
      ...Object.values((columnFonts ?? {}) as object),
    ],
    [mg.ladderFont, mg.ladderFontByLook, columnFonts],
  );

  const select = (region: PreviewRegion | null) => {
    setSelected(region);
    setOpenPicker(null);
    paneRef.current?.scrollTo?.({ top: 0 });
  };
  const writeOrder = (order: readonly PreviewKey[]) => updateSettings('ladderColumns.active', storeColumns(order));
  const toggleColumn = (key: PreviewKey) => {
    if (shown.includes(key)) {
      writeOrder(removeColumn(shown, key) as PreviewKey[]);
      if (selected === key) select(null);
    } else {
      writeOrder(insertColumn(shown, key, CANONICAL_COLUMNS) as PreviewKey[]);
      select(key);
    }
  };
  const changed = changedLayoutPaths(storedSettings).length;
  const done = () => {
    if (window.history.length > 1) navigate(-1);
    else navigate('/');
  };
  const chooseSearchHit = (group: string) => {
    if (group === 'columns') {
      select(shown[0] ?? null);
      return;
    }
    select(null);
    if (MENU_IDS.has(group)) setOpenMenu(group as MenuId);
  };
  const openFooterMenu = () => {
    setOpenMenu('footer');
    requestAnimationFrame(() => footerMenuRef.current?.scrollIntoView?.({ block: 'nearest' }));
  };

  return (
    <main className="lb-page" data-testid="ladder-builder" style={{ height: `calc(100vh - ${TITLE_BAR_HEIGHT}px)` }}>
      <header className="lb-top">
        <h1>Ladder Builder</h1>
        <button type="button" onClick={() => setSheet('import')}>
          Import
        </button>
        <button type="button" onClick={() => setSheet('export')}>
          Export
        </button>
        {changed > 0 ? (
          <span className="lb-badge" data-testid="changed-badge" title={changedBadgeTitle(changed)}>
            {changed} changed
          </span>
        ) : null}
        <button type="button" disabled={changed === 0} onClick={() => setSheet('reset')}>
          Reset
        </button>
        <span className="lb-spacer" />
        <button type="button" className="lb-done" title="Save and go back" onClick={done}>
          ← Done
        </button>
      </header>
      <div className="lb-body">
        <section className="lb-board">
          <div className="lb-chips">
            {OPTIONAL_COLUMNS.map((key) => {
              const on = shown.includes(key);
              const label = PREVIEW_LABELS[key];
              return (
                <button
                  key={key}
                  type="button"
                  className={`lb-chip${on ? ' on' : ''}`}
                  aria-pressed={on}
                  title={`${on ? 'Hide' : 'Show'} the ${label} column`}
                  onClick={() => toggleColumn(key)}
                >
                  {on ? '✓' : '+'} {label}
                </button>
              );
            })}
            <span className="lb-hint">Drag a column on the ladder to move it</span>
          </div>
          <div className="lb-stage" ref={boardRef}>
            <LadderPreview
              columns={columns}
              order={shown}
              layoutFor={layoutFor}
              sample={sample}
              view={view}
              rowHeight={view.rowHeight}
              formatPrice={formatPrice}
              formatDepth={formatDepth}
              fontIds={fontIds}
              footer={
                strip
                  ? {
                      orders: Boolean(mg.showBetPanelOnLadder),
                      ordersOpen: mg.betPanelExpanded !== false,
                      chart: mg.showChartOnLadder !== false,
                      chartOpen: mg.openRunnerChartByDefault === true,
                    }
                  : null
              }
              selected={selected}
              onSelect={select}
              onReorder={(order, moved) => {
                writeOrder(order);
                if (moved) select(moved);
              }}
              onFooter={openFooterMenu}
            />
          </div>
        </section>
        <InstalledFontsContext.Provider value={installedFonts}>
          <OpenPickerContext.Provider value={picker}>
            <aside className="lb-pane" ref={paneRef} data-testid="builder-pane">
              {selected ? (
                <div className="lb-region">
                  <div className="lb-regions" role="group" aria-label="Part of the ladder">
                    {(['header', ...shown] as PreviewRegion[]).map((region) => (
                      <button
                        key={region}
                        type="button"
                        aria-pressed={region === selected}
                        onClick={() => select(region)}
                      >
                        {region === 'header' ? 'Header' : PREVIEW_LABELS[region]}
                      </button>
                    ))}
                    <button type="button" onClick={() => select(null)}>
                      ⤺ All settings
                    </button>
                  </div>
                  <RegionRows region={selected} widthPx={selected === 'header' ? undefined : widths[selected]} />
                </div>
              ) : (
                <p className="lb-intro">
                  <b>Click any part of the ladder to style it.</b> Settings that apply everywhere are in the menus
                  below.
                </p>
              )}
              <SettingsSearch onChoose={chooseSearchHit} />
              {MENUS.map((menu) => (
                <div key={menu.id} className="lb-menu" ref={menu.id === 'footer' ? footerMenuRef : undefined}>
                  <button
                    type="button"
                    className="lb-menu-head"
                    aria-expanded={openMenu === menu.id}
                    onClick={() => setOpenMenu(openMenu === menu.id ? null : menu.id)}
                  >
                    {menu.label}
                  </button>
                  {openMenu === menu.id ? (
                    <div className="lb-menu-body">
                      <MenuBody id={menu.id} shown={shown} widths={widths} />
                    </div>
                  ) : null}
                </div>
              ))}
            </aside>
          </OpenPickerContext.Provider>
        </InstalledFontsContext.Provider>
      </div>
      <BuilderSheet sheet={sheet} onClose={() => setSheet(null)} />
    </main>
  );
}
