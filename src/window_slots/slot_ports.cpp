/*
 * Starts named, detached threads. The new thread names itself before it runs the body, and a
 * std::system_error while creating it becomes a false return.
 */
#include "window_slots/slot_ports.h"

#include <system_error>
#include <thread>
#include <utility>

#include "platform/platform.h"

namespace zr::window_slots {

ThreadStarter detached_thread_starter() {
  return [](std::string name, std::function<void()> body) {
    try {
      std::thread([name = std::move(name), body = std::move(body)] {
        platform::set_current_thread_name(name);
        body();
      }).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  };
}

}  // namespace zr::window_slots
