// A V2 market settles through an exchange contract each wallet approves once.
// An order refused for that missing approval is handed here instead of
// ending as a plain error notice: the window's notice keeper listens and
// offers the approval on the spot. Listeners are the window's own.

export interface V2ApprovalPayload {
  message?: string;
}

export type V2ApprovalListener = (payload: V2ApprovalPayload) => void;

export const V2_APPROVAL_TOAST_ID = 'protocol-v2-approval';

export function createV2ApprovalNotice() {
  const listeners = new Set<V2ApprovalListener>();
  return {
    /** Adds a listener; the answer removes it. Anything but a function gives a remover that does nothing. */
    subscribe(listener: unknown): () => void {
      if (typeof listener !== 'function') return () => {};
      const own = listener as V2ApprovalListener;
      listeners.add(own);
      return () => {
        listeners.delete(own);
      };
    },
    /** False when nobody listens; otherwise every listener hears the payload, whatever the others do. */
    notify(payload?: V2ApprovalPayload | null): boolean {
      if (listeners.size === 0) return false;
      for (const listener of [...listeners]) {
        try {
          listener(payload ?? {});
        } catch {
          // one keeper's fault keeps no other from showing the notice
        }
      }
      return true;
    },
  };
}

export type V2ApprovalNotice = ReturnType<typeof createV2ApprovalNotice>;

const windowNotice = createV2ApprovalNotice();

export const subscribeV2ApprovalNotice = windowNotice.subscribe;
export const notifyV2ApprovalNotice = windowNotice.notify;
