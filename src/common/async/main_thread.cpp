#include "common/async/main_thread.h"

#include <glib.h>

#include <atomic>

namespace zr::async {

struct MainThreadPoster::Gate {
  std::atomic<bool> open{true};
};

namespace {

struct Queued {
  std::shared_ptr<MainThreadPoster::Gate> gate;
  std::function<void()> fn;
};

}  // namespace

MainThreadPoster::MainThreadPoster() : gate_(std::make_shared<Gate>()) {}

MainThreadPoster::~MainThreadPoster() { close(); }

bool MainThreadPoster::post(std::function<void()> fn) {
  if (!fn || !gate_->open.load(std::memory_order_acquire)) return false;
  auto* queued = new Queued{gate_, std::move(fn)};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* q = static_cast<Queued*>(data);
        if (q->gate->open.load(std::memory_order_acquire)) {
          // Nothing may unwind into GLib's C frames.
          try {
            q->fn();
          } catch (...) {
          }
        }
        return G_SOURCE_REMOVE;
      },
      queued, [](gpointer data) { delete static_cast<Queued*>(data); });
  return true;
}

void MainThreadPoster::close() { gate_->open.store(false, std::memory_order_release); }

}  // namespace zr::async
