// What a page puts into its window's title bar: the title and its own action
// buttons. Outside a provider the hook gives an inert value.
import { createContext, useCallback, useContext, useMemo, useState, type ComponentType, type ReactNode } from 'react';

export const DEFAULT_TITLE = 'Zentavrill';
export const MARKET_COLLAPSE_ACTION = 'toggle-market-collapse';

export interface TitleBarAction {
  id: string;
  onClick: () => void;
  icon?: ComponentType<{ className?: string }> | string;
  iconClassName?: string;
  label?: string;
  name?: string;
  className?: string;
  disabled?: boolean;
  order?: number;
}

export interface TitleBarValue {
  title: string;
  setTitle: (title: string) => void;
  actions: TitleBarAction[];
  setActions: (actions: TitleBarAction[]) => void;
  addAction: (action: TitleBarAction) => void;
  removeAction: (id: string) => void;
  clearActions: () => void;
}

const noop = () => {};
const INERT: TitleBarValue = {
  title: DEFAULT_TITLE,
  setTitle: noop,
  actions: [],
  setActions: noop,
  addAction: noop,
  removeAction: noop,
  clearActions: noop,
};

const TitleBarContext = createContext<TitleBarValue>(INERT);
TitleBarContext.displayName = 'TitleBarContext';

/** An action added again under its id keeps its place in the list. */
export function withAction(actions: TitleBarAction[], action: TitleBarAction): TitleBarAction[] {
  const at = actions.findIndex((a) => a.id === action.id);
  if (at < 0) return [...actions, action];
  return actions.map((a, i) => (i === at ? action : a));
}

/** The actions drawn on the right, by `order` (missing counts as 0), stable otherwise. */
export function orderedActions(actions: TitleBarAction[]): TitleBarAction[] {
  return actions
    .map((action, index) => ({ action, index }))
    .sort((a, b) => (a.action.order ?? 0) - (b.action.order ?? 0) || a.index - b.index)
    .map(({ action }) => action);
}

export function TitleBarProvider({ children }: { children?: ReactNode }) {
  const [title, setTitle] = useState(DEFAULT_TITLE);
  const [actions, setActions] = useState<TitleBarAction[]>([]);
  const addAction = useCallback((action: TitleBarAction) => setActions((list) => withAction(list, action)), []);
  const removeAction = useCallback((id: string) => setActions((list) => list.filter((a) => a.id !== id)), []);
  const clearActions = useCallback(() => setActions([]), []);
  const value = useMemo(
    () => ({ title, setTitle, actions, setActions, addAction, removeAction, clearActions }),
    [title, actions, addAction, removeAction, clearActions],
  );
  return <TitleBarContext.Provider value={value}>{children}</TitleBarContext.Provider>;
}

export function useTitleBar(): TitleBarValue {
  return useContext(TitleBarContext);
}
