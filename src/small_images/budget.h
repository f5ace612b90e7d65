#pragma once
// One allowance of memory for one decode. Everything a decode holds (the image
// buffer and, where the decoder lets us see it, the decoder's own memory) is
// drawn from it before it is allocated, so a hostile header is refused before
// the memory exists.

#include <cstddef>
#include <cstdint>

namespace zr::small_images {

inline constexpr std::uint32_t kMaxSide = 16384;
inline constexpr std::size_t kDecodeBudgetBytes = 201326592;  // 192 MiB

class Budget {
 public:
  explicit Budget(std::size_t limit = kDecodeBudgetBytes) noexcept : limit_(limit) {}
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

  std::size_t remaining() const noexcept { return limit_ - used_; }
  std::size_t used() const noexcept { return used_; }
  std::size_t peak() const noexcept { return peak_; }

  // Counts memory that someone else allocates. False, and nothing counted,
  // when it would go over the limit.
  bool charge(std::uint64_t bytes) noexcept;
  void release(std::uint64_t bytes) noexcept;

  // malloc drawn from the allowance; nullptr when over it or out of memory.
  // The block remembers its size, so deallocate needs only the pointer.
  void* allocate(std::uint64_t bytes) noexcept;
  void deallocate(void* p) noexcept;

 private:
  std::size_t limit_;
  std::size_t used_ = 0;
  std::size_t peak_ = 0;
};

// width x height x channels x bytes per sample in 64 bits; the caller has
// already bounded each side, so this cannot overflow.
constexpr std::uint64_t image_bytes(std::uint32_t w, std::uint32_t h, unsigned channels,
                                    unsigned bytes_per_sample) noexcept {
  return std::uint64_t{w} * h * channels * bytes_per_sample;
}

}  // namespace zr::small_images
