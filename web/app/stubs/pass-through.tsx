// Stand-ins for providers and components of subsystems not built yet. Each
// owner replaces its file; the names and the places in the root stay.

import type { ReactNode } from 'react';

export type Wrapper = (props: { children?: ReactNode }) => ReactNode;

export function passThrough(name: string): Wrapper {
  const Provider: Wrapper = ({ children }) => children;
  Object.defineProperty(Provider, 'name', { value: name });
  return Provider;
}

export function nothing(name: string): () => null {
  const Component = () => null;
  Object.defineProperty(Component, 'name', { value: name });
  return Component;
}
