// libFuzzer target: any bytes a host hands to effSetChunk, through applyChunk
// and the effect's readExtraState. See chunk_check.h for what must hold.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/effect/chunk_check.h"
#include "fuzz/effect/quiet_effect.h"

namespace {

tessary::Tessary* effect = nullptr;
std::vector<std::uint8_t>* baseline = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Lives for the whole run: one effect, reset to the baseline for each input.
  effect = tessary::fuzz::quietTessary().release();
  baseline = new std::vector<std::uint8_t>(tessary::fuzz::savedState(*effect));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = tessary::fuzz::checkChunkInput(*effect, *baseline, data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "apply_chunk: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
