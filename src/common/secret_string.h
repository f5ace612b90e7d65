#pragma once
// Text that holds a secret (a private key, a token, a relayer key, the JSON
// record that carries them). Its bytes are overwritten with zeros before their
// memory goes back to the heap: on destruction, on clear() and whenever the
// buffer grows. A vector rather than std::string backs it because a string's
// small inline buffer bypasses the allocator and would keep short secrets
// behind after a move or a destruction.

#include <string.h>  // explicit_bzero

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace zr {

// Overwrites every block with zeros before releasing it. explicit_bzero is
// never optimised away, unlike a memset of memory about to be freed.
template <class T>
struct ZeroingAllocator {
  using value_type = T;
  using is_always_equal = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;

  ZeroingAllocator() noexcept = default;
  template <class U>
  ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit by design

  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    explicit_bzero(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }

  template <class U>
  bool operator==(const ZeroingAllocator<U>&) const noexcept {
    return true;
  }
};

class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string_view text) { append(text); }
  SecretString(const SecretString&) = default;
  SecretString& operator=(const SecretString& other) {
    if (this != &other) {
      clear();
      append(other.view());
    }
    return *this;
  }
  // A moved vector hands over its block: nothing is left behind to wipe.
  SecretString(SecretString&&) noexcept = default;
  SecretString& operator=(SecretString&&) noexcept = default;
  ~SecretString() = default;

  std::string_view view() const noexcept { return {bytes_.data(), bytes_.size()}; }
  const char* data() const noexcept { return bytes_.data(); }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool empty() const noexcept { return bytes_.empty(); }

  void reserve(std::size_t n) { bytes_.reserve(n); }
  void append(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  void push_back(char c) { bytes_.push_back(c); }
  void clear() noexcept {
    if (!bytes_.empty()) explicit_bzero(bytes_.data(), bytes_.size());
    bytes_.clear();
  }

  friend bool operator==(const SecretString& a, const SecretString& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const SecretString& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  std::vector<char, ZeroingAllocator<char>> bytes_;
};

}  // namespace zr
