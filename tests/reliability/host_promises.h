#pragma once
// What the pointer of each dispatcher opcode carries, and how many bytes a host
// provides behind it: the sizes the interface promises, so that tests and fuzz
// targets can pass buffers of exactly that size between guard zones.

#include <cstddef>
#include <cstdint>

#include "vst/vst_abi.h"

namespace tessary::test {

enum class PointerUse {
  Nothing,   // the plug-in may not touch the buffer at all
  Out,       // the plug-in may write up to `bytes`
  InText,    // the host passes a NUL-terminated text
  ChunkOut,  // the plug-in stores a pointer there
  ChunkIn,   // the host passes `value` bytes of state
  Events,    // the host passes an events block
};

struct Promise {
  PointerUse use = PointerUse::Nothing;
  std::size_t bytes = 0;
};

inline Promise promiseOf(int32_t opcode) {
  switch (opcode) {
    case vst::kSetProgramName:
    case vst::kString2Parameter:
    case vst::kCanDo:
      return {PointerUse::InText, 0};
    case vst::kGetProgramName:
    case vst::kGetProgramNameIndexed:
      return {PointerUse::Out, 24 + 1};
    case vst::kGetParamLabel:
    case vst::kGetParamDisplay:
    case vst::kGetParamName:
      return {PointerUse::Out, 31 + 1};
    case vst::kGetChunk:
      return {PointerUse::ChunkOut, sizeof(void*)};
    case vst::kSetChunk:
      return {PointerUse::ChunkIn, 0};
    case vst::kProcessEvents:
      return {PointerUse::Events, 0};
    case vst::kGetInputProperties:
    case vst::kGetOutputProperties:
      return {PointerUse::Out, sizeof(vst::PinProperties)};
    case vst::kGetEffectName:
      return {PointerUse::Out, 32 + 1};
    case vst::kGetVendorString:
    case vst::kGetProductString:
      return {PointerUse::Out, 64 + 1};
    case vst::kGetParameterProperties:
      return {PointerUse::Out, sizeof(vst::ParameterProperties)};
    default:
      return {PointerUse::Nothing, 0};
  }
}

}  // namespace tessary::test
