#pragma once
// The wallet key the back end keeps for the life of the process, behind one
// mutex. Header-only so that whoever owns the managed states can create and
// destroy one without linking the signing libraries.
//
// Touch the members only through the operations of "signer/signer.h"; the
// lock is never held while parsing, and no other lock is taken under it.

#include <string.h>  // explicit_bzero

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zr::signer {

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kAddressBytes = 20;

using KeyBytes = std::array<std::uint8_t, kKeyBytes>;
using Address = std::array<std::uint8_t, kAddressBytes>;

// Overwrites the key before the block goes back to the heap; explicit_bzero
// is never optimised away, unlike a memset of memory about to be freed.
struct WipeKey {
  void operator()(KeyBytes* key) const noexcept {
    explicit_bzero(key->data(), key->size());
    delete key;
  }
};

// A private key in a heap block of its own.
using KeyBlock = std::unique_ptr<KeyBytes, WipeKey>;

inline KeyBlock make_key_block() { return KeyBlock(new KeyBytes{}); }

struct SignerState {
  // std::mutex has no broken state: a holder that fails leaves the state as
  // it was, and later users still take it.
  std::mutex mu;
  KeyBlock key;       // null when no key is loaded
  Address address{};  // counts only while `key` is set
};

inline bool is_loaded(SignerState& state) {
  std::lock_guard lock(state.mu);
  return state.key != nullptr;
}

}  // namespace zr::signer
