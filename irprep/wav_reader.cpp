#include "irprep/wav_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace tessary {
namespace {

constexpr std::size_t kReadBlockBytes = 16384;

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

constexpr std::uint64_t kChunkHeaderBytes = 8;
constexpr std::uint64_t kFirstChunk = 12;
constexpr std::uint64_t kSmallestImage = 20;
constexpr std::uint64_t kFormatBytes = 16;
constexpr std::uint64_t kExtensibleFormatBytes = 26;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Little-endian fields; callers have checked that the bytes exist.
std::uint16_t u16At(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  const auto i = static_cast<std::size_t>(at);
  return static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8);
}

std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  const auto i = static_cast<std::size_t>(at);
  return static_cast<std::uint32_t>(bytes[i]) | static_cast<std::uint32_t>(bytes[i + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[i + 2]) << 16 | static_cast<std::uint32_t>(bytes[i + 3]) << 24;
}

bool idAt(std::span<const std::uint8_t> bytes, std::uint64_t at, const char (&id)[5]) {
  return std::memcmp(bytes.data() + at, id, 4) == 0;
}

// The five sample encodings, each turning the bytes of one sample into a float.
float pcm8(const std::uint8_t* p) { return static_cast<float>(p[0] - 128) * 0x1p-7f; }

float pcm16(const std::uint8_t* p) {
  return static_cast<float>(static_cast<std::int16_t>(p[0] | p[1] << 8)) * 0x1p-15f;
}

float pcm24(const std::uint8_t* p) {
  std::int32_t x = p[0] | p[1] << 8 | p[2] << 16;
  if (x & 0x800000) x -= 0x1000000;
  return static_cast<float>(x) * 0x1p-23f;
}

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

float pcm32(const std::uint8_t* p) {
  return static_cast<float>(static_cast<std::int32_t>(le32(p))) * 0x1p-31f;
}

// A NaN or infinity in an IR would spread through every convolved sample.
float float32(const std::uint8_t* p) {
  const auto x = std::bit_cast<float>(le32(p));
  return std::isfinite(x) ? x : 0.0f;
}

// Interleaved frames into one array per channel; one instance per encoding,
// so the per-sample conversion is inlined.
template <float (*decode)(const std::uint8_t*), std::size_t sampleBytes>
void deinterleave(const std::uint8_t* sample, std::vector<std::vector<float>>& channels) {
  const std::size_t frames = channels.front().size();
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (std::vector<float>& channel : channels) {
      channel[frame] = decode(sample);
      sample += sampleBytes;
    }
  }
}

using FrameDecoder = void (*)(const std::uint8_t*, std::vector<std::vector<float>>&);

// The decoder of an accepted encoding, null for every other one.
FrameDecoder decoderFor(const WavFormat& format) {
  if (format.tag == kFormatFloat) return format.bits == 32 ? deinterleave<float32, 4> : nullptr;
  if (format.tag != kFormatPcm) return nullptr;
  switch (format.bits) {
    case 8:
      return deinterleave<pcm8, 1>;
    case 16:
      return deinterleave<pcm16, 2>;
    case 24:
      return deinterleave<pcm24, 3>;
    case 32:
      return deinterleave<pcm32, 4>;
    default:
      return nullptr;
  }
}

void readFormatChunk(std::span<const std::uint8_t> bytes, std::uint64_t data, std::uint64_t chunkSize,
                     std::uint64_t remaining, WavFormat& format) {
  format.formatSeen = true;
  format.tag = u16At(bytes, data);
  format.channels = u16At(bytes, data + 2);
  format.sampleRate = u32At(bytes, data + 4);
  format.bits = u16At(bytes, data + 14);
  // The extensible format names the real encoding in its sub-format's first two bytes.
  format.extensible = format.tag == kFormatExtensible;
  if (format.extensible && chunkSize >= kExtensibleFormatBytes && remaining >= kExtensibleFormatBytes) {
    format.tag = u16At(bytes, data + 24);
  }
}

// The one walk behind parseWav and inspectWav, so that what the tools say of a
// file is what the worker does with it. `dataStart` is where the samples begin.
WavProblem walkWav(std::span<const std::uint8_t> bytes, WavFormat& format, std::uint64_t& dataStart) {
  format = WavFormat{};
  dataStart = 0;
  // All offsets are 64-bit: a chunk size near 2^32 cannot wrap past the end.
  const std::uint64_t size = bytes.size();
  if (size < kSmallestImage || !idAt(bytes, 0, "RIFF") || !idAt(bytes, 8, "WAVE")) {
    return WavProblem::NotWave;
  }
  for (std::uint64_t header = kFirstChunk;;) {
    // Each step moves on by at least a header, so the walk ends.
    if (header + kChunkHeaderBytes > size) return WavProblem::NoDataChunk;
    const std::uint64_t chunkSize = u32At(bytes, header + 4);
    const std::uint64_t data = header + kChunkHeaderBytes;
    const std::uint64_t remaining = size - data;
    if (idAt(bytes, header, "fmt ")) {
      if (chunkSize >= kFormatBytes && remaining >= kFormatBytes) {
        readFormatChunk(bytes, data, chunkSize, remaining, format);
      }
    } else if (idAt(bytes, header, "data")) {
      dataStart = data;
      format.dataBytes = std::min(chunkSize, remaining);
      break;
    }
    header = data + chunkSize + (chunkSize & 1);
  }

  if (!format.formatSeen) return WavProblem::NoFormatChunk;
  if (format.channels < 1 || format.channels > kMaxWavChannels) return WavProblem::BadChannelCount;
  if (format.sampleRate == 0) return WavProblem::NoSampleRate;
  if (decoderFor(format) == nullptr) return WavProblem::UnsupportedEncoding;
  const std::uint64_t frameBytes = format.channels * (format.bits / 8);
  // No more frames than the bytes that are there, so nothing is allocated
  // beyond what the file holds.
  format.frames = format.dataBytes / frameBytes;
  return format.frames == 0 ? WavProblem::NoFrames : WavProblem::None;
}

}  // namespace

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  // Opening a FIFO for reading waits for a writer, and a device may act on
  // being opened: look at the type first, and never block in open itself.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return false;
  // The name may have been pointed elsewhere between the two looks.
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Room for the whole file and the last, empty read, so that the array
  // never grows to twice the file while being filled.
  const auto expected = static_cast<std::uint64_t>(info.st_size) + kReadBlockBytes;
  if (expected > bytes.max_size()) return false;
  bytes.reserve(static_cast<std::size_t>(expected));

  for (;;) {
    const std::size_t filled = bytes.size();
    bytes.resize(filled + kReadBlockBytes);
    const ssize_t got = ::read(file.get(), bytes.data() + filled, kReadBlockBytes);
    if (got > 0) {
      bytes.resize(filled + static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) {
      bytes.resize(filled);
      return true;
    }
    if (errno == EINTR) {
      bytes.resize(filled);
      continue;
    }
    bytes.clear();
    return false;
  }
}

WavProblem inspectWav(std::span<const std::uint8_t> bytes, WavFormat& format) {
  std::uint64_t dataStart = 0;
  return walkWav(bytes, format, dataStart);
}

bool parseWav(std::span<const std::uint8_t> bytes, DecodedAudio& audio) {
  audio.sampleRate = 44100.0;
  audio.channels.clear();

  WavFormat format;
  std::uint64_t dataStart = 0;
  const WavProblem problem = walkWav(bytes, format, dataStart);
  if (problem != WavProblem::None && problem != WavProblem::NoFrames) return false;
  audio.sampleRate = static_cast<double>(format.sampleRate);
  // Too short for one frame: the channels exist but are empty.
  audio.channels.assign(format.channels, std::vector<float>(static_cast<std::size_t>(format.frames), 0.0f));
  if (problem == WavProblem::NoFrames) return false;

  decoderFor(format)(bytes.data() + dataStart, audio.channels);
  return true;
}

}  // namespace tessary
