// libFuzzer target: a byte stream read as a host's calls into Tessary's effect
// record (see dispatcher_script.h). Each input starts from the same state.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/plugin/dispatcher_record.h"
#include "fuzz/plugin/dispatcher_script.h"

namespace {

tessary::fuzz::QuietRecord* record = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  record = new tessary::fuzz::QuietRecord();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  record->rewind();
  tessary::fuzz::DispatcherScript script(record->effect());
  const std::string fault = script.run(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "dispatcher: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
