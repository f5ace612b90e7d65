// One ladder colour of the current look: a chip that opens the picker, a hex
// box and a way back to the shipped colour. A colour is kept per look, so a
// write replaces only the current look's entry of the trader's colours.
import { createContext, useContext, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { HsvaColorPicker } from 'react-colorful';

import { ladderTheme } from '../../looks';
import { getAtPath } from '../../../settings/store';
import { useUserSettings } from '../../../settings/UserSettingsProvider';
import {
  colourOfHsva,
  displayColour,
  hsvaOfColour,
  knobColour,
  opacityText,
  parseColourInput,
  type Hsva,
} from '../colour';
import { currentLook } from '../look-fonts';

export const COLOUR_LABELS: Readonly<Record<string, string>> = Object.freeze({
  layCell: 'Cell with money on it',
  backCell: 'Cell with money on it',
  layEmpty: 'Cell inside the book, empty',
  backEmpty: 'Cell inside the book, empty',
  layBase: 'Cell background',
  backBase: 'Cell background',
  layBar: 'Depth bar',
  backBar: 'Depth bar',
  layCellText: 'Number',
  backCellText: 'Number',
  centerBg: 'Background',
  centerText: 'Price',
  lastTradedBg: 'Last traded marker',
  lastTradedText: 'Last traded price',
  pnlPos: 'Profit',
  pnlNeg: 'Loss',
  tradedBar: 'Volume bar',
  tradedFlash: 'Flash when it trades',
  tradedFlashText: 'Flash number',
  histNeutral: 'Flat bar',
  headerBg: 'Background',
  layWom: 'Lay share of the money',
  backWom: 'Back share of the money',
  bg: 'Ladder background',
  cellBorder: 'Grid lines',
  text: 'Text',
  cellText: 'Number in a flat cell',
  hoverOutline: 'Outline under the pointer',
});

/** Which picker is open: only one at a time on the page. */
export const OpenPickerContext = createContext<{ open: string | null; setOpen: (role: string | null) => void }>({
  open: null,
  setOpen: () => undefined,
});

const objectOf = (value: unknown): Record<string, unknown> =>
  value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

/** The current look, its theme as the ladders paint it, and the trader's overrides for it. */
export function useLookColours() {
  const { settings, updateSettings } = useUserSettings();
  const mg = objectOf(getAtPath(settings, 'marketGlobal'));
  const look = currentLook(mg).id;
  const skins = objectOf(mg.ladderSkin);
  const overrides = objectOf(skins[look]);
  const theme = useMemo(
    () =>
      ladderTheme(
        { look, invertedColors: mg.invertedColorsInLadder === true, brighterBorders: mg.oldLadderNoBorder === true },
        skins,
      ),
    [look, mg.invertedColorsInLadder, mg.oldLadderNoBorder, skins],
  );
  const writeOverrides = (next: Record<string, unknown>) => updateSettings(`marketGlobal.ladderSkin.${look}`, next);
  return { look, theme, overrides, writeOverrides };
}

function Picker({ colour, onChange }: { colour: string; onChange: (hex: string) => void }) {
  const [hsva, setHsva] = useState<Hsva>(() => hsvaOfColour(colour));
  // A colour written from elsewhere (the hex box, a reset) moves the picker;
  // the picker's own writes come back equal and keep its hue.
  const shown = colourOfHsva(hsva) === colour ? hsva : hsvaOfColour(colour, hsva);
  if (shown !== hsva) setHsva(shown);
  return (
    <div className="lb-picker" style={{ ['--lb-knob' as string]: knobColour(colour) }} data-testid="colour-picker">
      <HsvaColorPicker
        color={shown}
        onChange={(next) => {
          setHsva(next);
          onChange(colourOfHsva(next));
        }}
      />
      <span className="lb-opacity">{opacityText(shown.a)}</span>
    </div>
  );
}

export function ColourField({ role, label = COLOUR_LABELS[role] ?? role }: { role: string; label?: string }) {
  const { theme, overrides, writeOverrides } = useLookColours();
  const { open, setOpen } = useContext(OpenPickerContext);
  const current = displayColour((theme as unknown as Record<string, unknown>)[role]);
  const overridden = typeof overrides[role] === 'string';
  const [draft, setDraft] = useState<string | null>(null);
  const discard = useRef(false);
  const valid = draft === null || parseColourInput(draft) !== undefined;

  const write = (hex: string) => {
    if (hex !== current) writeOverrides({ ...overrides, [role]: hex });
  };
  const leave = () => {
    const typed = draft === null || discard.current ? undefined : parseColourInput(draft);
    discard.current = false;
    setDraft(null);
    if (typed !== undefined && typed !== current) write(typed);
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') event.currentTarget.blur();
    else if (event.key === 'Escape') {
      discard.current = true;
      event.stopPropagation();
      event.currentTarget.blur();
    }
  };
  const reset = () => {
    const next = { ...overrides };
    delete next[role];
    writeOverrides(next);
  };

  return (
    <div className="lb-colour" data-role={role}>
      <div className="lb-colour-head">
        <button
          type="button"
          className="lb-colour-chip"
          aria-expanded={open === role}
          onClick={() => setOpen(open === role ? null : role)}
        >
          <span className="lb-swatch" style={{ background: current }} />
          {label}
        </button>
        <input
          className={`lb-hex${valid ? '' : ' invalid'}`}
          aria-label={`${label} colour`}
          aria-invalid={!valid}
          spellCheck={false}
          value={draft ?? current}
          onChange={(e) => setDraft(e.target.value)}
          onBlur={leave}
          onKeyDown={onKey}
        />
        {overridden ? (
          <button
            type="button"
            className="lb-reset"
            aria-label={`Reset ${label} to the shipped colour`}
            title="Back to the shipped colour"
            onClick={reset}
          >
            ↺
          </button>
        ) : null}
      </div>
      {open === role ? <Picker colour={current} onChange={write} /> : null}
    </div>
  );
}

/** A "Colours" block: its fields, and "Reset all" while the look has any override. */
export function ColourRows({ roles }: { roles: readonly string[] }) {
  const { overrides, writeOverrides } = useLookColours();
  if (roles.length === 0) return null;
  return (
    <div className="lb-colours">
      <div className="lb-colours-head">
        <span>Colours</span>
        {Object.keys(overrides).length > 0 ? (
          <button type="button" className="lb-link" onClick={() => writeOverrides({})}>
            Reset all
          </button>
        ) : null}
      </div>
      {roles.map((role) => (
        <ColourField key={role} role={role} />
      ))}
    </div>
  );
}
