// A Storage stand-in over a Map, for the stores that keep their records in
// localStorage; `map` lets a test read or plant what is stored.
export function memoryStorage() {
  const map = new Map<string, string>();
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
  };
}
