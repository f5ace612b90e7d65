import { describe, expect, it } from 'vitest';

import { colourOfHsva, displayColour, hsvaOfColour, knobColour, opacityText, parseColourInput } from './colour';

describe('a typed colour', () => {
  it.each([
    ['fff', '#FFFFFF'],
    ['#abc', '#AABBCC'],
    ['  1a2b3c ', '#1A2B3C'],
    ['#12345678', '#12345678'],
    ['abcdef80', '#ABCDEF80'],
    ['#A1B2C3ff', '#A1B2C3'],
    ['ff', undefined],
    ['#12345', undefined],
    ['#1234567', undefined],
    ['ggg', undefined],
    ['##fff', undefined],
    ['', undefined],
  ])('%j → %j', (text, stored) => {
    expect(parseColourInput(text)).toBe(stored);
  });
});

describe('a theme colour as the field shows it', () => {
  it.each([
    ['#681a1a', '#681A1A'],
    ['#F896F08C', '#F896F08C'],
    ['rgba(220,220,220,0.6)', '#DCDCDC'],
    ['rgb( 12, 0 ,255 )', '#0C00FF'],
    ['transparent', '#000000'],
    ['681A1A', '#000000'],
    [undefined, '#000000'],
  ])('%j → %j', (value, shown) => {
    expect(displayColour(value)).toBe(shown);
  });
});

describe('the picker form', () => {
  it.each(['#FF0000', '#1A2B3C', '#ABCDEF80', '#000000', '#FFFFFF', '#7F7F7F40'])('%s goes round unchanged', (hex) => {
    expect(colourOfHsva(hsvaOfColour(hex))).toBe(hex);
  });

  it('keeps the alpha when the colour moves, and drops it once fully opaque', () => {
    const half = hsvaOfColour('#FF000080');
    expect(colourOfHsva({ ...half, h: 120 })).toBe('#00FF0080');
    expect(colourOfHsva({ ...half, a: 1 })).toBe('#FF0000');
  });

  it('remembers the hue through a grey or black, and the saturation through black', () => {
    const blue = hsvaOfColour('#0000FF');
    const grey = hsvaOfColour('#808080', blue);
    expect(grey.h).toBe(240);
    expect(grey.s).toBe(0);
    const black = hsvaOfColour('#000000', blue);
    expect(black).toMatchObject({ h: 240, s: 100, v: 0 });
    expect(colourOfHsva({ ...black, v: 100 })).toBe('#0000FF');
  });

  it.each([
    ['#FFFFFF', '#000000'],
    ['#FFFF00', '#000000'],
    ['#0000FF', '#FFFFFF'],
    ['#808080', '#FFFFFF'],
    ['#BBBBBB', '#000000'],
  ])('the knob on %s is %s', (hex, knob) => {
    expect(knobColour(hex)).toBe(knob);
  });

  it('writes the opacity as a whole percentage', () => {
    expect(opacityText(0.5)).toBe('50% opaque');
    expect(opacityText(1)).toBe('100% opaque');
  });
});
