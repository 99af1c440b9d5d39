#pragma once
// No-op instructions that count_plugin.c recognises as the start and the end
// of a counted bracket. Compilers never emit these encodings by themselves:
// an 8-byte x86 nop with a displacement of its own, and unallocated hint
// numbers on ARM, which the architecture defines as no-ops.

#if defined(__x86_64__)
#define TESSARY_COST_BEGIN() asm volatile(".byte 0x0f, 0x1f, 0x84, 0x00, 0x42, 0x53, 0x54, 0x43" ::: "memory")
#define TESSARY_COST_END() asm volatile(".byte 0x0f, 0x1f, 0x84, 0x00, 0x42, 0x53, 0x54, 0x45" ::: "memory")
#elif defined(__aarch64__)
#define TESSARY_COST_BEGIN() asm volatile("hint #0x5a" ::: "memory")
#define TESSARY_COST_END() asm volatile("hint #0x5b" ::: "memory")
#elif defined(__arm__) && defined(__thumb2__)
#define TESSARY_COST_BEGIN() asm volatile(".inst.w 0xf3af805a" ::: "memory")
#define TESSARY_COST_END() asm volatile(".inst.w 0xf3af805b" ::: "memory")
#elif defined(__arm__)
#define TESSARY_COST_BEGIN() asm volatile(".inst 0xe320f05a" ::: "memory")
#define TESSARY_COST_END() asm volatile(".inst 0xe320f05b" ::: "memory")
#else
#error "no cost markers for this target"
#endif
