/**
 * A fetch that never answers and rejects with an AbortError once its request's
 * signal aborts, as the browser's does: for time-out cases on fake timers.
 */
export function hangingFetch(_url: string, init: RequestInit = {}): Promise<Response> {
  return new Promise<Response>((_resolve, reject) =>
    init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))),
  );
}
