// libFuzzer target: any events a host hands to run() on the LV2 control port.
// See control_port_check.h for what must hold.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/lv2/control_port_check.h"

namespace {

tessary::fuzz::Lv2FuzzHost* host = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Lives for the whole run: building the effect for each input would measure
  // construction, not run().
  host = new tessary::fuzz::Lv2FuzzHost;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = tessary::fuzz::checkControlInput(*host, data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "lv2_control_port: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
