// Callbacks run when the window comes back to the trader: the page's focus
// (which the web view also raises when its native window gains focus) and
// its becoming visible. Never while the document is hidden.

type Callback = () => void;

const callbacks = new Set<Callback>();
let installed = false;

function runAll(): void {
  if (typeof document !== 'undefined' && document.hidden) return;
  for (const callback of [...callbacks]) {
    try {
      callback();
    } catch {
      // one caller's fault must not keep the others from resuming
    }
  }
}

function install(): void {
  if (installed) return;
  installed = true;
  if (typeof window !== 'undefined') window.addEventListener('focus', runAll);
  if (typeof document !== 'undefined') document.addEventListener('visibilitychange', runAll);
}

export function onResume(callback: unknown): () => void {
  if (typeof callback !== 'function') return () => {};
  install();
  const entry: Callback = () => (callback as Callback)();
  callbacks.add(entry);
  return () => callbacks.delete(entry);
}
