// Whether this window's CLOB calls leave through the maker's gateway: true,
// false, or unknown (null) until an authenticated client has been built.

export type ProxyEgress = boolean | null;
export type ProxyEgressListener = (next: ProxyEgress, previous: ProxyEgress) => void;

export interface ProxyEgressFlag {
  set(value: unknown): void;
  get(): ProxyEgress;
  onChange(listener: ProxyEgressListener): () => void;
}

export function createProxyEgressFlag(): ProxyEgressFlag {
  let flag: ProxyEgress = null;
  const listeners = new Set<ProxyEgressListener>();
  return {
    set(value) {
      const next: ProxyEgress = typeof value === 'boolean' ? value : null;
      if (next === flag) return;
      const previous = flag;
      flag = next;
      for (const listener of [...listeners]) {
        try {
          listener(next, previous);
        } catch {
          // one failing listener does not keep the others from hearing the change
        }
      }
    },
    get: () => flag,
    onChange(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

const windowFlag = createProxyEgressFlag();

export const proxyEgressFlag: ProxyEgressFlag = windowFlag;
export const setProxyEgressFlag = (value: unknown): void => windowFlag.set(value);
export const getProxyEgressFlag = (): ProxyEgress => windowFlag.get();
export const onProxyEgressFlagChange = (listener: ProxyEgressListener): (() => void) => windowFlag.onChange(listener);
