#pragma once
// A host buffer of a promised size between two guard zones. The guards hold a
// fill pattern that is checked afterwards; under AddressSanitizer they are also
// poisoned, so any read or write of them stops the test at the faulty access.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TESSARY_GUARDS_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARY_GUARDS_POISONED 1
#endif
#endif

#if defined(TESSARY_GUARDS_POISONED)
#include <sanitizer/asan_interface.h>
#endif

namespace tessary::test {

class GuardedBuffer {
 public:
  static constexpr std::size_t kGuard = 64;
  static constexpr std::uint8_t kGuardByte = 0xA5;

  // `size` usable bytes, filled with `fill`.
  explicit GuardedBuffer(std::size_t size, std::uint8_t fill = 0)
      : size_(size), storage_(size + 2 * kGuard + 16, kGuardByte) {
    // The usable bytes start 16-aligned, as a host's allocation would.
    const auto base = reinterpret_cast<std::uintptr_t>(storage_.data()) + kGuard;
    offset_ = kGuard + ((16 - base % 16) % 16);
    std::memset(data(), fill, size_);
    poison(true);
  }
  ~GuardedBuffer() { poison(false); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  std::uint8_t* data() { return storage_.data() + offset_; }
  std::size_t size() const { return size_; }

  // True when neither guard zone was written.
  bool guardsIntact() {
    poison(false);
    bool intact = true;
    for (std::size_t i = 0; i < offset_; ++i) intact &= storage_[i] == kGuardByte;
    for (std::size_t i = offset_ + size_; i < storage_.size(); ++i) intact &= storage_[i] == kGuardByte;
    poison(true);
    return intact;
  }

 private:
  void poison([[maybe_unused]] bool on) {
#if defined(TESSARY_GUARDS_POISONED)
    std::uint8_t* front = storage_.data();
    std::uint8_t* back = storage_.data() + offset_ + size_;
    const std::size_t backSize = storage_.size() - offset_ - size_;
    if (on) {
      ASAN_POISON_MEMORY_REGION(front, offset_);
      ASAN_POISON_MEMORY_REGION(back, backSize);
    } else {
      ASAN_UNPOISON_MEMORY_REGION(front, offset_);
      ASAN_UNPOISON_MEMORY_REGION(back, backSize);
    }
#endif
  }

  std::size_t size_;
  std::size_t offset_ = kGuard;
  std::vector<std::uint8_t> storage_;
};

}  // namespace tessary::test
