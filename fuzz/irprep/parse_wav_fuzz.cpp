// libFuzzer target: any byte image handed to the WAVE reader must be decoded
// or refused without reading outside it, and a decoded image must hold no more
// samples than its bytes can carry.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "irprep/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessary::DecodedAudio audio;
  const bool decoded = tessary::parseWav(std::span<const std::uint8_t>(data, size), audio);
  std::size_t samples = 0;
  for (const auto& channel : audio.channels) {
    if (channel.size() != audio.channels.front().size()) std::abort();
    samples += channel.size();
  }
  if (samples > size || (decoded && samples == 0)) std::abort();
  return 0;
}
