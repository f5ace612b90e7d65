#pragma once
// The page side of the bridge that lives in an isolated script world, injected
// into the top frame only: no script of the page or of any frame can reach the
// message handler directly, so sub-frames have no way to call commands. The
// page talks to it through DOM events carrying strings (strings cross worlds).

namespace zr::shell {

inline constexpr const char* kBridgeWorld = "zr-bridge";
inline constexpr const char* kBridgeHandler = "zr";
inline constexpr const char* kEchoHandler = "zrecho";

inline constexpr const char* kBridgeScript = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.zr) return;
  const answer = (name, text) =>
    document.dispatchEvent(new CustomEvent(name, { detail: String(text) }));
  document.addEventListener('zr-invoke', (event) => {
    if (typeof event.detail !== 'string') return;
    handlers.zr.postMessage(event.detail).then(
      (text) => answer('zr-answer', text),
      (err) => answer('zr-bridge-error', String(err)));
  });
  if (handlers.zrecho) {
    document.addEventListener('zr-echo', (event) => {
      if (typeof event.detail !== 'string') return;
      handlers.zrecho.postMessage(event.detail).then((text) => answer('zr-answer', text));
    });
  }
})();)JS";

}  // namespace zr::shell
