#pragma once
// Work that must touch windows, monitors or web views runs on the main
// thread: a poster hands it to the default GLib main context.

#include <functional>
#include <memory>

namespace zr::async {

class MainThreadPoster {
 public:
  MainThreadPoster();
  ~MainThreadPoster();
  MainThreadPoster(const MainThreadPoster&) = delete;
  MainThreadPoster& operator=(const MainThreadPoster&) = delete;

  // Queues fn on the default main context and says whether it was accepted:
  // false for an empty fn or once close() was called. Called on the thread
  // that owns the context (the main loop's), fn runs at once, before post
  // returns; from any other thread it waits for the context's next
  // iteration. fn runs at most once; work still queued at close() is dropped
  // unrun.
  bool post(std::function<void()> fn);

  // Refuses later work and drops queued work unrun. Any thread.
  void close();

  struct Gate;

 private:
  std::shared_ptr<Gate> gate_;
};

}  // namespace zr::async
