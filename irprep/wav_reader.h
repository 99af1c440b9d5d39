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
  double sampleRate = 44100.0;               // Hz, as the file states it
  std::vector<std::vector<float>> channels;  // equal lengths; integer formats in -1..1
};

// Reads the regular file at `path` whole into `bytes`; false (and `bytes`
// empty) when it is missing, unreadable or not a regular file. FIFOs, sockets
// and devices are refused before they are opened, so none can block the caller.
// Called from the worker thread (and tools); does file input, never on the audio thread.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);

// What a WAVE image's chunks say, as far as the walk got.
struct WavFormat {
  std::uint16_t tag = 0;    // 1 integer PCM, 3 float; the sub-format's for the extensible form
  bool extensible = false;  // the format tag was 0xFFFE
  bool formatSeen = false;  // a "fmt " chunk came before the "data" chunk
  unsigned channels = 0;
  std::uint32_t sampleRate = 0;  // Hz
  unsigned bits = 0;             // per sample
  std::uint64_t dataBytes = 0;   // of the "data" chunk that are really there
  std::uint64_t frames = 0;      // whole frames in them; 0 when the encoding is not read
};

// Why an image does not decode, in the order the reader finds out.
enum class WavProblem {
  None,
  NotWave,              // no "RIFF" ... "WAVE" header, or too short for one
  NoDataChunk,          // the chunks end (or run past the end) before a "data" chunk
  NoFormatChunk,        // "data" comes before any readable "fmt " chunk
  BadChannelCount,      // 0 or more than kMaxWavChannels
  NoSampleRate,         // the format says 0 Hz
  UnsupportedEncoding,  // neither integer PCM of 8 to 32 bits nor 32-bit float
  NoFrames,             // the data holds less than one frame
};

// Walks the image exactly as parseWav does and says whether it would decode,
// and if not, why; fills `format` with what the chunks said on the way.
// Called from any non-real-time thread (tools); pure.
WavProblem inspectWav(std::span<const std::uint8_t> bytes, WavFormat& format);

// Decodes a RIFF/WAVE image: integer PCM of 8, 16, 24 or 32 bits or 32-bit
// float (also as the extensible format), 1 to 16 channels. True when sample
// data was decoded. Non-finite float samples decode as 0.
// Called from the worker thread (and tools, fuzzing); allocates, never on the audio thread.
bool parseWav(std::span<const std::uint8_t> bytes, DecodedAudio& audio);

}  // namespace tessary
