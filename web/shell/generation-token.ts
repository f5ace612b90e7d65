// A counter that tells a stale piece of async work from a current one: work
// captures the value when it starts, a reset bumps it, and after every await
// the work asks whether its value is still the current one.

export interface GenerationToken {
  /** Adds one and returns the new value. */
  bump: () => number;
  capture: () => number;
  isCurrent: (value: number) => boolean;
}

export function makeGenerationToken(): GenerationToken {
  let value = 0;
  return {
    bump: () => (value += 1),
    capture: () => value,
    isCurrent: (given) => given === value,
  };
}
