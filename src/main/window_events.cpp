#include "main/window_events.h"

#include "common/async/runtime.h"

namespace zr::app {

WindowEvents::WindowEvents(WindowEventDeps deps) : deps_(std::move(deps)) {}

void WindowEvents::on_window_event(const std::string& label, shell::WindowEvent event) {
  using enum shell::WindowEvent;
  switch (event) {
    case Resized:
    case Moved:
    case CloseRequested:
    case ScaleFactorChanged:
      if (deps_.slots) deps_.slots->record_slot_place(label, false);
      return;
    case Destroyed:
      destroyed(label);
      return;
    case Focused:
    case DragDrop:
    case ThemeChanged:
      return;
  }
}

void WindowEvents::destroyed(const std::string& label) {
  if (deps_.slots) {
    // Each step takes the lock it needs; none is held across both.
    deps_.slots->release_slot_claim(label);
    deps_.slots->forget_opening_state(label);
  }
  if (label == "main") deps_.main_gone.set();
  // The shell drops a window from its list before it reports the window
  // destroyed, so the count leaves the dying window out: closing the last
  // window journals 0.
  const std::size_t alive = deps_.live_windows ? deps_.live_windows() : 0;
  if (deps_.journal) deps_.journal->record_window_event(journal::window_kind_of_label(label), "destroyed", alive);
  deps_.closing.forget(label);
  deps_.openers.forget(label);
  if (deps_.runtime && deps_.stop_streams) {
    deps_.runtime->spawn(
        [stop = deps_.stop_streams, scope = label](async::TaskContext) -> boost::asio::awaitable<void> {
          // Built in its own statement: g++ 12 destroys the temporaries of a
          // co_await expression (here the label's copy) twice.
          auto work = stop(scope);
          co_await std::move(work);
        });
  }
}

}  // namespace zr::app
