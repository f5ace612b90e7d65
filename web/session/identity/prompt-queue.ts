// One onboarding prompt at a time. Each prompt says whether it wants to show;
// the one that shows is the wanting prompt of highest priority, and once it
// shows it stays until it no longer wants to, even when a higher one starts
// wanting (a dialog never disappears under the trader's hands).

import { useEffect, useSyncExternalStore } from 'react';

export const PROMPT_NAMES = Object.freeze(['nickname', 'email', 'relayer'] as const);
export type PromptName = (typeof PROMPT_NAMES)[number];

export function createPromptQueue() {
  const wanting = new Map<PromptName, number>();
  let active: PromptName | null = null;
  const listeners = new Set<() => void>();

  // Prompts that start wanting in one go (one render of the page) compete by
  // priority: the choice waits for the end of the current task.
  let scheduled = false;
  function settleSoon(): void {
    if (scheduled) return;
    scheduled = true;
    queueMicrotask(() => {
      scheduled = false;
      settle();
    });
  }

  function settle(): void {
    const before = active;
    if (active === null || !wanting.has(active)) {
      active = PROMPT_NAMES.find((name) => wanting.has(name)) ?? null;
    }
    if (active !== before) for (const listener of [...listeners]) listener();
  }

  return Object.freeze({
    /** Marks `name` as wanting to show; the returned function takes that back. */
    want(name: PromptName): () => void {
      if (!PROMPT_NAMES.includes(name)) return () => {};
      wanting.set(name, (wanting.get(name) ?? 0) + 1);
      settleSoon();
      let released = false;
      return () => {
        if (released) return;
        released = true;
        const left = (wanting.get(name) ?? 1) - 1;
        if (left > 0) wanting.set(name, left);
        else wanting.delete(name);
        settle();
      };
    },
    active: (): PromptName | null => active,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  });
}

export type PromptQueue = ReturnType<typeof createPromptQueue>;

/** The page's one queue. */
export const promptQueue: PromptQueue = createPromptQueue();

/** True while `name` is the active prompt; wants it shown while `wanted`. */
export function usePromptSlot(name: PromptName, wanted: boolean, queue: PromptQueue = promptQueue): boolean {
  useEffect(() => (wanted ? queue.want(name) : undefined), [queue, name, wanted]);
  const active = useSyncExternalStore(queue.subscribe, queue.active, queue.active);
  return wanted && active === name;
}

/** True while some prompt is active. */
export function usePromptActive(queue: PromptQueue = promptQueue): boolean {
  const active = useSyncExternalStore(queue.subscribe, queue.active, queue.active);
  return active !== null;
}
