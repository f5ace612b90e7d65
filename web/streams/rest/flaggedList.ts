// Lists that say a read went wrong without changing their data: the mark is a
// non-enumerable property, so it disappears when the list is copied, spread
// or serialised and only the object handed back carries it.

export type ListFlag = 'errored' | 'partial';

export type FlaggedList<T> = T[] & {
  readonly errored?: boolean;
  readonly partial?: boolean;
};

/** Marks the list itself (no copy) and hands it back. */
export function flagList<T>(list: T[], flag: ListFlag): FlaggedList<T> {
  Object.defineProperty(list, flag, { value: true, enumerable: false, configurable: true });
  return list as FlaggedList<T>;
}

export const erroredList = <T>(): FlaggedList<T> => flagList<T>([], 'errored');

export const isErrored = (list: unknown): boolean =>
  Array.isArray(list) && (list as FlaggedList<unknown>).errored === true;

export const isPartial = (list: unknown): boolean =>
  Array.isArray(list) && (list as FlaggedList<unknown>).partial === true;

/** Attaches a non-enumerable member holding another list (the parts of a merged read). */
export function attachPart<T>(list: T[], name: string, part: unknown): T[] {
  Object.defineProperty(list, name, { value: part, enumerable: false, configurable: true });
  return list;
}
