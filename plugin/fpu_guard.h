#pragma once
// Flush-to-zero for the length of one scope. Denormal numbers in a decaying reverb
// tail cost up to a hundred times the time of normal ones on some cores; the host's
// floating-point state is saved on entry and restored on every exit, exceptions too.
//
//   32-bit ARM: bit 24 (FZ) of FPSCR.   64-bit ARM: bit 24 (FZ) of FPCR.
//   x86: MXCSR flush-to-zero (bit 15) and denormals-are-zero (bit 6).

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace mpc {

class FlushDenormalsScope {
 public:
  // Audio thread: two register accesses, no system call.
  FlushDenormalsScope() : saved_(read()) { write(saved_ | kFlushBits); }
  ~FlushDenormalsScope() { write(saved_); }
  FlushDenormalsScope(const FlushDenormalsScope&) = delete;
  FlushDenormalsScope& operator=(const FlushDenormalsScope&) = delete;

#if defined(__aarch64__)
  using Word = uint64_t;
  static constexpr Word kFlushBits = Word{1} << 24;
  static Word read() {
    Word value;
    asm volatile("mrs %0, fpcr" : "=r"(value));
    return value;
  }
  static void write(Word value) { asm volatile("msr fpcr, %0" : : "r"(value)); }
#elif defined(__arm__)
  using Word = uint32_t;
  static constexpr Word kFlushBits = Word{1} << 24;
  static Word read() {
    Word value;
    asm volatile("vmrs %0, fpscr" : "=r"(value));
    return value;
  }
  static void write(Word value) { asm volatile("vmsr fpscr, %0" : : "r"(value)); }
#elif defined(__x86_64__) || defined(__i386__)
  using Word = uint32_t;
  static constexpr Word kFlushBits = 0x8040;  // FTZ | DAZ
  static Word read() { return _mm_getcsr(); }
  static void write(Word value) { _mm_setcsr(value); }
#else
  using Word = uint32_t;
  static constexpr Word kFlushBits = 0;  // no known control register: leave it alone
  static Word read() { return 0; }
  static void write(Word) {}
#endif

 private:
  Word saved_;
};

}  // namespace mpc
