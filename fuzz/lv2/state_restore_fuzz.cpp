// libFuzzer target: any values a host hands back to the LV2 state restore.
// See state_restore_check.h for what must hold.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/lv2/state_restore_check.h"

namespace {

tessary::fuzz::Lv2FuzzHost* host = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Lives for the whole run, as an instance lives through a host's session of
  // restores and saves.
  host = new tessary::fuzz::Lv2FuzzHost;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = tessary::fuzz::checkStateInput(*host, data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "lv2_state_restore: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
