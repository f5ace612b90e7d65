#pragma once
// A value behind a blocking mutex, reached only through with(fn). Sections are
// meant to be short: no await, no I/O and no wait for another lock inside.
// A section that throws leaves the value as it stood at the throw and the
// value stays usable; nothing marks it as damaged.

#include <mutex>
#include <type_traits>
#include <utility>

namespace zr::async {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  template <class... A>
  explicit Guarded(std::in_place_t, A&&... args) : value_(std::forward<A>(args)...) {}

  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  template <class F>
  decltype(auto) with(F&& fn) {
    std::lock_guard lock(m_);
    return std::forward<F>(fn)(value_);
  }

  template <class F>
  decltype(auto) with(F&& fn) const {
    std::lock_guard lock(m_);
    return std::forward<F>(fn)(std::as_const(value_));
  }

 private:
  mutable std::mutex m_;
  T value_{};
};

}  // namespace zr::async
