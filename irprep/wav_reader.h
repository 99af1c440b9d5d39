#pragma once
// Reading IR files: a whole file into memory, and a RIFF/WAVE image into one
// float array per channel. Both trust nothing in the file: every offset is
// checked against the bytes that are really there.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessary {

// Channel counts a WAVE file may have; more or fewer and it is rejected.
inline constexpr unsigned kMaxWavChannels = 16;

struct DecodedAudio {
  double sampleRate = 44100.0;            // Hz, as the file states it
  std::vector<std::vector<float>> channels;  // equal lengths; integer formats in -1..1
};

// Reads the regular file at `path` whole into `bytes`; false (and `bytes`
// empty) when it is missing, unreadable or not a regular file. FIFOs, sockets
// and devices are refused before they are opened, so none can block the caller.
// Called from the worker thread (and tools); does file input, never on the audio thread.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);

// Decodes a RIFF/WAVE image: integer PCM of 8, 16, 24 or 32 bits or 32-bit
// float (also as the extensible format), 1 to 16 channels. True when sample
// data was decoded. Non-finite float samples decode as 0.
// Called from the worker thread (and tools, fuzzing); allocates, never on the audio thread.
bool parseWav(std::span<const std::uint8_t> bytes, DecodedAudio& audio);

}  // namespace tessary
