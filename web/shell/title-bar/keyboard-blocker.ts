// Stops the web view's own shortcuts (print, find, save, open, view source,
// reload, developer tools) so the windows behave like a desktop program.

const ALWAYS_BLOCKED = new Set(['p', 'f', 'g', 's', 'o', 'u', 'r']);
const BLOCKED_WITH_SHIFT_OR_ALT = new Set(['i', 'j', 'c', 'k']);

type KeyLike = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>;

export function isBlockedKey(event: KeyLike): boolean {
  if (!event.ctrlKey && !event.metaKey) return false;
  const key = typeof event.key === 'string' ? event.key.toLowerCase() : '';
  if (ALWAYS_BLOCKED.has(key)) return true;
  return (event.shiftKey || event.altKey) && BLOCKED_WITH_SHIFT_OR_ALT.has(key);
}

let installed = false;

/** Once per page, in the capture phase; not in the browser or test builds. */
export function installKeyboardBlocker({
  target = document,
  enabled = true,
}: { target?: Pick<Document, 'addEventListener'>; enabled?: boolean } = {}): void {
  if (!enabled || installed) return;
  installed = true;
  target.addEventListener(
    'keydown',
    (event: KeyboardEvent) => {
      if (!isBlockedKey(event)) return;
      event.preventDefault();
      event.stopPropagation();
    },
    { capture: true },
  );
}
