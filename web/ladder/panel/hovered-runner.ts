// The selection id of the runner panel the pointer last entered; panels that
// follow the trader's attention subscribe to it.

let hovered: string | null = null;
const listeners = new Set<() => void>();

export const hoveredRunnerId = {
  get: (): string | null => hovered,
  set(selectionId: string): void {
    if (hovered === selectionId) return;
    hovered = selectionId;
    for (const listener of [...listeners]) listener();
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => void listeners.delete(listener);
  },
};
