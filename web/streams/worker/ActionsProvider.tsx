// The actions the reducers of this window returned, oldest first, held at the
// newest 1,000; the sound player of a market window takes and clears them.

import { useMemo, useRef, useState, type ReactNode } from 'react';

import { requiredContext } from '../../shell/required-context';

export const ACTIONS_LIMIT = 1000;
const OUTSIDE = 'useActions must be used within a ActionsProvider';

export interface ActionsFn {
  pushActions(list: readonly unknown[] | null | undefined): void;
  clearActions(): void;
}

export const [ActionsContext, useActions] = requiredContext<readonly unknown[]>('ActionsContext', OUTSIDE);
export const [ActionsFnContext, useActionsFn] = requiredContext<ActionsFn>('ActionsFnContext', OUTSIDE);

/** The list with the new actions appended, trimmed to the newest 1,000 with a warning. */
export function appendActions(current: readonly unknown[], list: readonly unknown[]): readonly unknown[] {
  const next = [...current, ...list];
  if (next.length <= ACTIONS_LIMIT) return next;
  console.warn('[Actions] Safety limit reached, trimming actions array from', next.length, 'to 1000');
  return next.slice(next.length - ACTIONS_LIMIT);
}

export function ActionsProvider({ children }: { children?: ReactNode }) {
  const [actions, setActions] = useState<readonly unknown[]>([]);
  const latest = useRef(actions);
  const fns = useMemo<ActionsFn>(
    () => ({
      pushActions(list) {
        if (!Array.isArray(list) || list.length === 0) return;
        latest.current = appendActions(latest.current, list);
        setActions(latest.current);
      },
      clearActions() {
        latest.current = [];
        setActions(latest.current);
      },
    }),
    [],
  );
  return (
    <ActionsFnContext.Provider value={fns}>
      <ActionsContext.Provider value={actions}>{children}</ActionsContext.Provider>
    </ActionsFnContext.Provider>
  );
}
