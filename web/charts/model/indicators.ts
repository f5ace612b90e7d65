// Moving averages and MACD over a candle close series with holes: an empty
// candle has no close, and a flat one has a close but is not a real candle.

export type Series = (number | null)[];

/**
 * The plain average of the last n closes, shown only when none of them is
 * missing and at least n real candles have occurred so far in the series.
 */
export function movingAverage(closes: Series, real: readonly boolean[], n: number): Series {
  const out: Series = [];
  let realSoFar = 0;
  for (let i = 0; i < closes.length; i++) {
    if (real[i]) realSoFar += 1;
    if (i + 1 < n || realSoFar < n) {
      out.push(null);
      continue;
    }
    let sum = 0;
    let complete = true;
    for (let j = i - n + 1; j <= i; j++) {
      const v = closes[j];
      if (v === null || v === undefined) {
        complete = false;
        break;
      }
      sum += v;
    }
    out.push(complete ? sum / n : null);
  }
  return out;
}

/** EMA with factor 2 / (n + 1), seeded with the plain average of the first n values; a missing value keeps the previous one. */
export function ema(values: Series, n: number): Series {
  const k = 2 / (n + 1);
  const out: Series = [];
  const seed: number[] = [];
  let current: number | null = null;
  for (const v of values) {
    if (v !== null && v !== undefined) {
      if (current === null) {
        seed.push(v);
        if (seed.length === n) current = seed.reduce((a, b) => a + b, 0) / n;
      } else current = current + k * (v - current);
    }
    out.push(current);
  }
  return out;
}

export interface Macd {
  macd: Series;
  signal: Series;
  hist: Series;
}

export function macd(closes: Series, fast = 12, slow = 26, signalN = 9): Macd {
  const a = ema(closes, fast);
  const b = ema(closes, slow);
  const line: Series = a.map((x, i) => {
    const y = b[i];
    return x === null || y === null || y === undefined ? null : x - y;
  });
  const signal = ema(line, signalN);
  const hist: Series = line.map((x, i) => {
    const s = signal[i];
    return x === null || s === null || s === undefined ? null : x - s;
  });
  return { macd: line, signal, hist };
}
