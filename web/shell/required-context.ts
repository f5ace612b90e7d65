import { createContext, useContext, type Context } from 'react';

/** A context without a default, and its hook that refuses use outside the provider. */
export function requiredContext<T>(displayName: string, missing: string): [Context<T | null>, () => T] {
  const context = createContext<T | null>(null);
  context.displayName = displayName;
  const use = (): T => {
    const value = useContext(context);
    if (value === null) throw new Error(missing);
    return value;
  };
  return [context, use];
}
