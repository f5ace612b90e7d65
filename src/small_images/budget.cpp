/*
 * Keeps the running count of one memory allowance; allocate stores each block's full size in a
 * header that deallocate reads back.
 */
#include "small_images/budget.h"

#include <cstdlib>
#include <cstring>

namespace zr::small_images {
namespace {
// The size header keeps the block aligned for any sample type.
constexpr std::size_t kHeader = alignof(std::max_align_t);
}  // namespace

bool Budget::charge(std::uint64_t bytes) noexcept {
  if (bytes > remaining()) return false;
  used_ += static_cast<std::size_t>(bytes);
  if (used_ > peak_) peak_ = used_;
  return true;
}

// Stops at zero, since an unsigned count would otherwise wrap.
void Budget::release(std::uint64_t bytes) noexcept { used_ -= bytes > used_ ? used_ : static_cast<std::size_t>(bytes); }

void* Budget::allocate(std::uint64_t bytes) noexcept {
  // Compares by subtraction because bytes + kHeader could wrap for a huge request.
  if (bytes > remaining() || remaining() - bytes < kHeader) return nullptr;
  const std::uint64_t total = bytes + kHeader;
  auto* block = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(total)));
  if (block == nullptr) return nullptr;
  // Counted only once malloc has succeeded; the test above ensures it fits.
  charge(total);
  std::memcpy(block, &total, sizeof total);
  return block + kHeader;
}

void Budget::deallocate(void* p) noexcept {
  if (p == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
  std::uint64_t total = 0;
  std::memcpy(&total, block, sizeof total);
  release(total);
  std::free(block);
}

}  // namespace zr::small_images
