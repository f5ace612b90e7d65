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
  const GSourceFunc run = [](gpointer data) -> gboolean {
    auto* q = static_cast<Queued*>(data);
    if (q->gate->open.load(std::memory_order_acquire)) {
      // Nothing may unwind into GLib's C frames.
      try {
        q->fn();
      } catch (...) {
      }
    }
    return G_SOURCE_REMOVE;
  };
  const GDestroyNotify free_queued = [](gpointer data) { delete static_cast<Queued*>(data); };
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) {
    g_main_context_invoke_full(main, G_PRIORITY_DEFAULT, run, queued, free_queued);
  } else {
    // g_main_context_invoke would run fn right here on this thread when no
    // thread owns the context yet (before the loop runs, or between
    // iterations); queue it for the context instead.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run, queued, free_queued);
    g_source_attach(source, main);
    g_source_unref(source);
  }
  return true;
}

void MainThreadPoster::close() { gate_->open.store(false, std::memory_order_release); }

}  // namespace zr::async
