#pragma once
// Long 16-bit PCM WAVE files that cost a test only their first frames: the
// header states the whole length, the frames written come first, and the rest
// of the file is a hole the file system does not store (it reads as zeros).

#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/wav_bytes.h"

namespace tessary::testing {

// `interleaved` holds the first frames, channel by channel; the file has
// `frames` frames in all.
inline bool writeSparsePcm16(const std::string& path, std::uint32_t rate, std::uint16_t channels,
                             std::uint64_t frames, const std::vector<std::int16_t>& interleaved) {
  const std::uint64_t dataBytes = frames * channels * 2;
  Bytes written;
  written.reserve(interleaved.size() * 2);
  for (const std::int16_t x : interleaved) put16(written, static_cast<std::uint16_t>(x));
  const Bytes image =
      riffImage({fmtChunk(1, channels, rate, 16), {"data", written, static_cast<std::uint32_t>(dataBytes)}});
  writeBytes(path, image);
  const auto headerBytes = static_cast<std::uint64_t>(image.size() - written.size());
  return ::truncate(path.c_str(), static_cast<off_t>(headerBytes + dataBytes)) == 0;
}

// Noise of 16-bit samples, `frames` frames of `channels` channels, interleaved.
inline std::vector<std::int16_t> pcm16Noise(std::uint64_t frames, std::uint16_t channels, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> uniform(-20000, 20000);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * channels));
  for (std::int16_t& x : samples) x = static_cast<std::int16_t>(uniform(random));
  return samples;
}

}  // namespace tessary::testing
