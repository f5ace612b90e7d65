// Column sorting of the analytics tables: a click sorts a column ascending,
// a second click on it descending, a click on another column ascending again.

import type { ReactNode } from 'react';
import { FaSort, FaSortDown, FaSortUp } from 'react-icons/fa';

export interface SortState<C extends string> {
  column: C;
  descending: boolean;
}

export function nextSort<C extends string>(sort: SortState<C> | null, column: C): SortState<C> {
  return { column, descending: sort?.column === column && !sort.descending };
}

/** A sorted copy; equal values keep their order. */
export function sortedBy<T>(rows: readonly T[], value: (row: T) => number | string, descending: boolean): T[] {
  const sign = descending ? -1 : 1;
  return [...rows].sort((a, b) => {
    const x = value(a);
    const y = value(b);
    return x < y ? -sign : x > y ? sign : 0;
  });
}

export function SortHeading<C extends string>({
  column,
  sort,
  onSort,
  mark = true,
  children,
}: {
  column: C;
  sort: SortState<C> | null;
  onSort: (column: C) => void;
  mark?: boolean;
  children: ReactNode;
}) {
  const here = sort?.column === column;
  const Mark = !here ? FaSort : sort.descending ? FaSortDown : FaSortUp;
  return (
    <button type="button" className="zv-an-sort" data-column={column} onClick={() => onSort(column)}>
      {children}
      {mark && <Mark aria-hidden="true" className={here ? undefined : 'zv-an-dim'} />}
    </button>
  );
}
