// Run a callback when the window wakes: it gains focus or the page becomes
// visible again. Pollers use it to catch up at once instead of waiting for a
// timer a sleeping machine or a throttled page held back.

type Wake = () => void;

export function onWindowWake(callback: Wake, target: Window | undefined = globalThis.window): () => void {
  if (!target || typeof callback !== 'function') return () => {};
  const doc = target.document;
  const run = () => {
    if (doc?.visibilityState === 'hidden') return;
    try {
      callback();
    } catch (err) {
      console.error('wake handler failed', err);
    }
  };
  const onVisibility = () => {
    if (doc?.visibilityState === 'visible') run();
  };
  target.addEventListener('focus', run);
  doc?.addEventListener('visibilitychange', onVisibility);
  return () => {
    target.removeEventListener('focus', run);
    doc?.removeEventListener('visibilitychange', onVisibility);
  };
}
