import { describe, expect, it } from 'vitest';
import { createLocationService } from './location-service';

describe('locationService', () => {
  it.each([
    [' usdc ', 'USDC', '$'],
    ['', 'USD', '$'],
    ['XYZ', 'XYZ', 'XYZ'],
    [undefined, 'GBP', '£'],
  ])('code %j reads as %s with symbol %s', (input, code, symbol) => {
    const service = createLocationService(input === undefined ? {} : { currencyCode: input });
    expect(service.currencyCode).toBe(code);
    expect(service.shortCurrency()).toBe(symbol);
  });

  it('formats money with and without a platform currency', () => {
    const usdc = createLocationService({ currencyCode: 'usdc' });
    expect([usdc.formatCurrency(12.5), usdc.formatCurrency(-3), usdc.formatCurrency(123456.789)]).toEqual([
      '$12.50',
      '-$3.00',
      '$123456.79',
    ]);
    expect([usdc.formatCompactCurrency(1234), usdc.formatCompactCurrency(45_000_000)]).toEqual(['$1.23K', '$45M']);
    const xyz = createLocationService({ currencyCode: 'XYZ' });
    expect([xyz.formatCurrency(3), xyz.formatCompactCurrency(1234), xyz.formatAmount(12.5)]).toEqual([
      '3.00 XYZ',
      '1.23K XYZ',
      '12.50',
    ]);
  });

  it.each([
    [950, '950'],
    [1234, '1.23K'],
    [12_345_678, '12.3M'],
  ])('formatNumber(%d) is %s', (value, text) => {
    expect(createLocationService().formatNumber(value)).toBe(text);
  });

  it.each([
    [0, 2, '0'],
    [0.004, 2, '0'],
    [12.5, 2, '12.5'],
    [12, 2, '12'],
    [1234, 0, '1234'],
    [123456, 0, '123K'],
    [-123456, 0, '-123K'],
    [1234567, 0, '1M'],
    [12345.678, 2, '12.3K'],
    [1e16, 0, '1e+16'],
  ])('formatNumberOverwrite(%d, %d) is %s', (value, digits, text) => {
    expect(createLocationService().formatNumberOverwrite(value, digits)).toBe(text);
  });
});
