// Money and plain numbers as text. Always the "en-US" number format, so the
// output is the same on every machine.

const LOCALE = 'en-US';

export interface LocationServiceOptions {
  currencyCode?: string;
  localeCode?: string;
  region?: string;
  timezone?: string;
  countryCode?: string;
}

/** Known to the platform's currency list; the formatter itself accepts any well-formed code. */
function isSupportedCurrency(code: string): boolean {
  const list = typeof Intl.supportedValuesOf === 'function' ? Intl.supportedValuesOf('currency') : [];
  return list.includes(code);
}

export function createLocationService({ currencyCode = 'GBP' }: LocationServiceOptions = {}) {
  const code = String(currencyCode).trim().toUpperCase() || 'USD';
  const formatterCurrency = code === 'USDC' ? 'USD' : code;
  const supported = isSupportedCurrency(formatterCurrency);
  const formatters = new Map<string, Intl.NumberFormat | null>();

  const formatter = (options: Intl.NumberFormatOptions): Intl.NumberFormat | null => {
    const key = JSON.stringify(options);
    if (!formatters.has(key)) {
      let built: Intl.NumberFormat | null = null;
      try {
        built = new Intl.NumberFormat(LOCALE, options);
      } catch {
        built = null;
      }
      formatters.set(key, built);
    }
    return formatters.get(key) ?? null;
  };
  const fixed = (digits: number): Intl.NumberFormatOptions => ({
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
    useGrouping: false,
  });
  const currency = (extra: Intl.NumberFormatOptions): Intl.NumberFormatOptions => ({
    style: 'currency',
    currency: formatterCurrency,
    ...extra,
  });
  const compact = (extra: Intl.NumberFormatOptions) => formatter({ notation: 'compact', ...extra });

  const formatAmount = (value = 0, digits = 2): string =>
    formatter(fixed(digits))?.format(value) ?? value.toFixed(digits);

  let symbol: string | undefined;

  return Object.freeze({
    currencyCode: code,
    formatAmount,
    formatCurrency(value = 0, digits = 2): string {
      const f = supported ? formatter(currency(fixed(digits))) : null;
      return f ? f.format(value) : `${formatAmount(value, digits)} ${code}`;
    },
    formatCompactCurrency(value = 0): string {
      const f = supported ? formatter(currency({ notation: 'compact', maximumSignificantDigits: 3 })) : null;
      if (f) return f.format(value);
      const plain = compact({ maximumSignificantDigits: 3 })?.format(value) ?? String(value);
      return `${plain} ${code}`;
    },
    formatNumber(value: number): string {
      return compact({ maximumSignificantDigits: 3 })?.format(value) ?? String(value);
    },
    formatNumberOverwrite(value: number, digits = 2, maxLength = 5): string {
      if (value === 0) return '0';
      let text = value.toFixed(digits);
      if (text.includes('.')) text = text.replace(/0+$/, '').replace(/\.$/, '');
      if (text === '-0') text = '0';
      if (text.length <= maxLength) return text;
      for (let k = digits; k >= 0; k--) {
        const short = compact({ maximumFractionDigits: k })?.format(value);
        if (short !== undefined && short.length <= maxLength) return short;
      }
      return value.toExponential(0);
    },
    shortCurrency(): string {
      if (!supported) return code;
      symbol ??= (formatter(currency({}))?.format(0) ?? code).replace(/[\d\s.,]/g, '');
      return symbol;
    },
  });
}

export type LocationService = ReturnType<typeof createLocationService>;
