// libFuzzer target: any byte image handed to the WAVE reader must be decoded
// or refused without reading outside it; a decoded image must hold no more
// samples than its bytes can carry, and the folded stereo read must give the
// first frames of what the whole decode gives, no more than it was asked for.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "irprep/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image(data, size);
  tessary::DecodedAudio audio;
  const bool decoded = tessary::parseWav(image, audio);
  std::size_t samples = 0;
  for (const auto& channel : audio.channels) {
    if (channel.size() != audio.channels.front().size()) std::abort();
    samples += channel.size();
  }
  if (samples > size || (decoded && samples == 0)) std::abort();

  // A limit taken from the image itself, so the fuzzer reaches both sides of it.
  const std::uint64_t limit = size > 0 ? data[size - 1] % 8 : 1;
  tessary::WavStream stream;
  const bool opened = stream.openImage(image) == tessary::WavProblem::None;
  if (opened != decoded) std::abort();
  std::vector<float> left, right;
  const bool folded = opened && stream.readStereo(limit, left, right);
  if (left.size() != right.size() || left.size() > limit) std::abort();
  if (folded != (decoded && limit > 0)) std::abort();
  if (folded) {
    const std::vector<float>& first = audio.channels[0];
    const std::vector<float>& second = audio.channels[audio.channels.size() >= 2 ? 1 : 0];
    if (left.size() != std::min<std::size_t>(limit, first.size())) std::abort();
    // Two channels are not folded: left and right are the channels themselves.
    if (audio.channels.size() <= 2 &&
        (std::memcmp(left.data(), first.data(), left.size() * sizeof(float)) != 0 ||
         std::memcmp(right.data(), second.data(), right.size() * sizeof(float)) != 0))
      std::abort();
  }
  return 0;
}
