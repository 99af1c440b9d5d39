#pragma once
// Reading IR files: a RIFF/WAVE file or image streamed in bounded blocks, a
// whole file into memory, and a whole image into one float array per channel.
// All trust nothing in the file: every offset is checked against the bytes
// that are really there.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessary {

// Channel counts a WAVE file may have; more or fewer and it is rejected.
inline constexpr unsigned kMaxWavChannels = 16;
// What one read of a file asks for at most, and how often a stream looks at
// its stop flag: a stopped load ends after at most one more block.
inline constexpr std::size_t kWavReadBlockBytes = 65536;

struct DecodedAudio {
  double sampleRate = 44100.0;               // Hz, as the file states it
  std::vector<std::vector<float>> channels;  // equal lengths; integer formats in -1..1
};

// Reads the regular file at `path` whole into `bytes`; false (and `bytes`
// empty) when it is missing, unreadable or not a regular file. FIFOs, sockets
// and devices are refused before they are opened, so none can block the caller.
// Called from tools and tests; does file input, never on the audio thread.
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

// Why a file or image does not decode, in the order the reader finds out.
enum class WavProblem {
  None,
  Unreadable,           // a file that is missing, not a regular file, or fails to read
  NotWave,              // no "RIFF" ... "WAVE" header, or too short for one
  NoDataChunk,          // the chunks end (or run past the end) before a "data" chunk
  NoFormatChunk,        // "data" comes before any readable "fmt " chunk
  BadChannelCount,      // 0 or more than kMaxWavChannels
  NoSampleRate,         // the format says 0 Hz
  UnsupportedEncoding,  // neither integer PCM of 8 to 32 bits nor 32-bit float
  NoFrames,             // the data holds less than one frame
  Stopped,              // the stop flag was raised before the walk ended
};

// A WAVE file (or image) read in blocks of at most kWavReadBlockBytes: opening
// walks the chunk headers to the samples, and decoding reads no more frames
// than it is asked for. Neither the length of a file nor its layout decides
// what a read costs, and a raised stop flag ends it within one block.
//
//   WavStream stream(&stop);
//   if (stream.openFile(path) == WavProblem::None) stream.readStereo(maxFrames, left, right);
//
// One stream per reader; any non-real-time thread. Reads files and allocates.
class WavStream {
 public:
  // `stop`, when given, must outlive the stream; it is polled before every block.
  explicit WavStream(const std::atomic<bool>* stop = nullptr) : stop_(stop) {}
  ~WavStream();
  WavStream(const WavStream&) = delete;
  WavStream& operator=(const WavStream&) = delete;

  // Opens the regular file at `path` (FIFOs, sockets and devices are refused
  // before they are opened) and walks its chunks up to the samples, reading
  // the chunk headers only. Call once per stream.
  WavProblem openFile(const std::string& path);
  // The same walk over an image in memory, which must outlive the stream.
  WavProblem openImage(std::span<const std::uint8_t> image);

  // What the walk found; frames is set only when it returned None.
  const WavFormat& format() const { return format_; }
  // Size of the file or image, in bytes.
  std::uint64_t sourceBytes() const { return size_; }
  // Bytes read from the file (or looked at in the image) so far.
  std::uint64_t bytesRead() const { return bytesRead_; }
  // errno of the failure behind Unreadable, else 0.
  int error() const { return error_; }

  // After an open that returned None: decodes the first min(frames, maxFrames)
  // frames folded to the two channels a slot plays: left is channel 0, right
  // channel 1 (channel 0 again for a mono file), and each further channel adds
  // half of itself, the even ones to the left and the odd ones to the right.
  // Only the two folded channels are held. False, with both empty, when the
  // stop came or a read failed; a file that shrank since it was opened gives
  // the whole frames that are still there.
  bool readStereo(std::uint64_t maxFrames, std::vector<float>& left, std::vector<float>& right);
  // After an open that returned None: decodes every frame into one array per
  // channel, replacing `channels`. False when the stop came or a read failed.
  bool readChannels(std::vector<std::vector<float>>& channels);

 private:
  // The `length` bytes at `at`, or null when they are not all there, a read
  // failed or the stop came; valid until the next call.
  const std::uint8_t* bytesAt(std::uint64_t at, std::size_t length);
  WavProblem walk();
  bool stopped() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }
  template <typename Sink>
  std::uint64_t decodeFrames(std::uint64_t frames, Sink&& sink);

  const std::atomic<bool>* stop_;
  int fd_ = -1;
  std::span<const std::uint8_t> image_;  // when reading from memory
  std::uint64_t size_ = 0;
  WavFormat format_;
  std::uint64_t dataStart_ = 0;
  // The last block read from the file: bytes [blockStart_, blockStart_ + block_.size()).
  std::vector<std::uint8_t> block_;
  std::uint64_t blockStart_ = 0;
  std::uint64_t bytesRead_ = 0;
  int error_ = 0;
  bool failed_ = false;  // a read failed or the stop came
};

// Walks the image exactly as parseWav does and says whether it would decode,
// and if not, why; fills `format` with what the chunks said on the way.
// Called from any non-real-time thread (tools); pure.
WavProblem inspectWav(std::span<const std::uint8_t> bytes, WavFormat& format);

// Decodes a RIFF/WAVE image: integer PCM of 8, 16, 24 or 32 bits or 32-bit
// float (also as the extensible format), 1 to 16 channels. True when sample
// data was decoded. Non-finite float samples decode as 0.
// Called from tools, tests and fuzzing; allocates, never on the audio thread.
bool parseWav(std::span<const std::uint8_t> bytes, DecodedAudio& audio);

}  // namespace tessary
