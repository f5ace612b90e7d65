// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { DEFAULT_SETTINGS } from '../../../settings/defaults';
import { openBuilder } from './open-builder.test-support';
import { readImportText } from './Sheets';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const ROW_HEIGHT_24 = 'ZV1-eyJyaCI6MjR9.fyw7';
const file = (layout: unknown) => JSON.stringify({ zentavrill: 'ladder-layout', version: 1, app: '', layout });
const topButton = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const status = () => screen.queryByTestId('sheet-status')?.textContent ?? '';

describe('reading the import box', () => {
  const rowHeight24 = { 'marketGlobal.ladderRowHeight': 24 };
  it.each([
    ['a code', ROW_HEIGHT_24, {}, 'Valid code — 1 setting will change.'],
    ['a file', file({ size: { rowHeight: 24, boldAll: true } }), {}, 'Valid code — 2 settings will change.'],
    ['a code already applied', ROW_HEIGHT_24, rowHeight24, 'Your ladder already matches this — nothing to change.'],
    ['a code of a newer version', 'ZV2-e30.m6hn', {}, 'That code was made by a newer version of Zentavrill.'],
    ['a file that is no JSON', '{ "zentavrill": ', {}, 'That is not a layout file — it is not valid JSON.'],
  ])('%s', (_name, text, stored, said) => {
    const settings = structuredClone(DEFAULT_SETTINGS) as Record<string, Record<string, unknown>>;
    for (const [path, value] of Object.entries(stored)) settings.marketGlobal![path.split('.')[1]!] = value;
    const read = readImportText(text, settings);
    expect(read && ('error' in read ? read.error : read.status)).toBe(said);
  });

  it('names up to four distinct skipped reasons', () => {
    const two = readImportText(file({ size: { rowHeight: 24, width: 'x' }, colour: 1, other: 2 }), DEFAULT_SETTINGS);
    expect(two?.skipped).toBe('Skipped: Ladder width — not a value this build can use; not part of a ladder layout.');
    const many = readImportText(
      file({ size: { rowHeight: 24, width: 'x', boldAll: 3, fillWindow: 'no' }, cells: { gridLines: 'a' }, x: 1 }),
      DEFAULT_SETTINGS,
    );
    expect(many?.skipped).toBe(
      'Skipped: Ladder width — not a value this build can use; Bold all — not a value this build can use; ' +
        'Fill the window — not a value this build can use; Grid lines — not a value this build can use, and more.',
    );
    expect(readImportText('   ', DEFAULT_SETTINGS)).toBeNull();
  });
});

describe('the export sheet', () => {
  it('of a shipped ladder offers no code to copy, and still saves a file', () => {
    openBuilder();
    const link = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => undefined);
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:x', revokeObjectURL: () => undefined }));
    fireEvent.click(topButton('Export'));
    expect((screen.getByTestId('ladder-code') as HTMLInputElement).value).toBe('ZV1-e30.m6hn');
    expect(topButton('Copy the code').disabled).toBe(true);
    expect(screen.getByText('Nothing to send — this ladder is as it shipped.')).toBeTruthy();
    fireEvent.click(topButton('Save a file'));
    expect(link).toHaveBeenCalledOnce();
    expect(status()).toMatch(
      /^Asked for zentavrill-ladder-\d{4}-\d\d-\d\d\.json\. If it does not appear in your downloads, Copy gives you the code\.$/,
    );
  });

  it('copies the code, or selects it for Ctrl+C when the clipboard refuses', async () => {
    const page = openBuilder();
    page.write('marketGlobal.ladderRowHeight', 24);
    const writeText = vi.fn().mockResolvedValue(undefined);
    vi.stubGlobal('navigator', Object.assign(Object.create(navigator), { clipboard: { writeText } }));
    fireEvent.click(topButton('Export'));
    fireEvent.click(topButton('Copy the code'));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Copied' })).toBeTruthy());
    expect(writeText).toHaveBeenCalledWith(ROW_HEIGHT_24);
    expect(status()).toBe('Copied. Paste it to anyone on Zentavrill.');

    writeText.mockRejectedValueOnce(new Error('refused'));
    fireEvent.click(topButton('Copied'));
    await waitFor(() => expect(status()).toBe('Press Ctrl+C to copy — the text is selected.'));
    const box = screen.getByTestId('ladder-code') as HTMLInputElement;
    expect(document.activeElement).toBe(box);
    expect([box.selectionStart, box.selectionEnd]).toEqual([0, ROW_HEIGHT_24.length]);
  });
});

describe('the import sheet', () => {
  it('applies a pasted code in one write and closes', async () => {
    const page = openBuilder();
    fireEvent.click(topButton('Import'));
    expect(topButton('Apply').disabled).toBe(true);
    fireEvent.change(screen.getByTestId('import-box'), { target: { value: ROW_HEIGHT_24 } });
    await waitFor(() => expect(status()).toBe('Valid code — 1 setting will change.'));
    expect(screen.getByTestId('change-summary').textContent).toBe('1 setting changes.Size & fit Row height');
    fireEvent.click(topButton('Apply'));
    expect(page.stored('marketGlobal.ladderRowHeight')).toBe(24);
    expect(screen.queryByTestId('import-sheet')).toBeNull();
  });

  it('refuses a file too big before reading it, and says when one cannot be read', async () => {
    openBuilder();
    fireEvent.click(topButton('Import'));
    const input = screen.getByLabelText('Layout file') as HTMLInputElement;
    // jsdom's File cannot read; a stand-in carries what the sheet uses.
    const fakeFile = (size: number, text: () => Promise<string>) => ({ name: 'a.json', size, text });
    const read = vi.fn(() => Promise.resolve('{}'));
    fireEvent.change(input, { target: { files: [fakeFile(262_145, read)] } });
    expect(status()).toBe('That file is far too big to be a ladder layout.');
    expect(read).not.toHaveBeenCalled();

    fireEvent.change(input, { target: { files: [fakeFile(2, () => Promise.reject(new Error('gone')))] } });
    await waitFor(() => expect(status()).toBe('That file could not be read.'));
    expect(topButton('Apply').disabled).toBe(true);

    const good = file({ size: { rowHeight: 30 } });
    fireEvent.change(input, { target: { files: [fakeFile(good.length, () => Promise.resolve(good))] } });
    await waitFor(() => expect(status()).toBe('Valid code — 1 setting will change.'));
  });

  it('keeps focus inside, closes on Escape and gives focus back to the button that opened it', () => {
    openBuilder();
    const opener = topButton('Import');
    opener.focus();
    fireEvent.click(opener);
    const box = screen.getByTestId('import-box');
    expect(document.activeElement).toBe(box);
    const apply = topButton('Apply');
    expect(apply.disabled).toBe(true);
    const cancel = topButton('Cancel');
    cancel.focus();
    // Tab from the last control wraps round inside the sheet, and Shift+Tab comes back.
    fireEvent.keyDown(cancel, { key: 'Tab', code: 'Tab' });
    expect(document.activeElement).not.toBe(cancel);
    expect(screen.getByTestId('import-sheet').contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.activeElement as Element, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(cancel);
    fireEvent.keyDown(document.activeElement as Element, { key: 'Escape' });
    expect(screen.queryByTestId('import-sheet')).toBeNull();
    expect(document.activeElement).toBe(opener);

    fireEvent.click(topButton('Export'));
    fireEvent.mouseDown(screen.getByTestId('export-sheet'));
    expect(screen.getByTestId('export-sheet')).toBeTruthy();
    fireEvent.mouseDown(screen.getByTestId('sheet-backdrop'));
    expect(screen.queryByTestId('export-sheet')).toBeNull();
  });
});

describe('the reset sheet', () => {
  it('lists what goes back and writes the shipped values in one update', () => {
    const page = openBuilder();
    expect(topButton('Reset').disabled).toBe(true);
    page.write('marketGlobal.ladderRowHeight', 24);
    page.write('marketGlobal.boldLadderCells', true);
    fireEvent.click(topButton('Reset'));
    expect(screen.getByTestId('change-summary').textContent).toBe('2 settings change.Size & fit Row height, Bold all');
    fireEvent.click(topButton('Reset the ladder'));
    expect(page.stored('marketGlobal.ladderRowHeight')).toBe(20);
    expect(page.stored('marketGlobal.boldLadderCells')).toBe(false);
    expect(screen.queryByTestId('reset-sheet')).toBeNull();
    expect(topButton('Reset').disabled).toBe(true);
  });
});
