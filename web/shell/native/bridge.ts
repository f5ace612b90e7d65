// The page's end of the IPC bridge. The back end's message handler lives in an
// isolated script world injected into the top frame only; this module talks to
// it through DOM events that carry JSON text.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

interface Answer {
  id: number;
  ok?: unknown;
  err?: string;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: string) => void;
}

export interface BridgeTransport {
  /** Sends one message text; answers come back through `onAnswer`. */
  send(text: string): void;
  onAnswer(handler: (text: string) => void): void;
}

/** The DOM-event transport to the isolated bridge world. */
export function domTransport(doc: Document = document): BridgeTransport {
  return {
    send(text) {
      doc.dispatchEvent(new CustomEvent('zr-invoke', { detail: text }));
    },
    onAnswer(handler) {
      doc.addEventListener('zr-answer', (event) => {
        const detail = (event as CustomEvent<unknown>).detail;
        if (typeof detail === 'string') handler(detail);
      });
    },
  };
}

export class Bridge {
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();

  constructor(private readonly transport: BridgeTransport) {
    transport.onAnswer((text) => this.settle(text));
  }

  /**
   * Calls a back-end command. The promise rejects with the back end's error
   * string itself, never an Error wrapper: callers match on its text.
   */
  invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
      try {
        // The id and the name go first, so the back end can still read them,
        // and answer this call, when it cannot read the arguments.
        this.transport.send(JSON.stringify({ id, cmd, args }));
      } catch (err) {
        this.pending.delete(id);
        // Arguments too deep to write out give the back end's own text.
        reject(err instanceof RangeError ? 'arguments nested too deeply' : String(err));
      }
    });
  }

  private settle(text: string): void {
    let answer: Answer;
    try {
      answer = JSON.parse(text) as Answer;
    } catch {
      return;
    }
    const entry = typeof answer.id === 'number' ? this.pending.get(answer.id) : undefined;
    if (!entry) return;
    this.pending.delete(answer.id);
    if (typeof answer.err === 'string') entry.reject(answer.err);
    else entry.resolve(answer.ok);
  }
}
