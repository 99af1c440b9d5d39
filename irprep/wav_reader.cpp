#include "irprep/wav_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

namespace tessary {
namespace {

constexpr std::size_t kWholeFileBlockBytes = 16384;

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::size_t kFirstChunk = 12;
constexpr std::uint64_t kSmallestImage = 20;
constexpr std::size_t kFormatBytes = 16;
constexpr std::size_t kExtensibleFormatBytes = 26;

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

// The descriptor of the regular file at `path` and its size, or -1 with errno
// set. Opening a FIFO for reading waits for a writer, and a device may act on
// being opened: look at the type first, and never block in open itself.
int openRegularFile(const std::string& path, std::uint64_t& size) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  // The name may have been pointed elsewhere between the two looks.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno != 0 ? errno : EINVAL;
    ::close(fd);
    errno = error;
    return -1;
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return fd;
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool isId(const std::uint8_t* p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }

// The five sample encodings, each turning the bytes of one sample into a float.
float pcm8(const std::uint8_t* p) { return static_cast<float>(p[0] - 128) * 0x1p-7f; }

float pcm16(const std::uint8_t* p) {
  return static_cast<float>(static_cast<std::int16_t>(le16(p))) * 0x1p-15f;
}

float pcm24(const std::uint8_t* p) {
  std::int32_t x = p[0] | p[1] << 8 | p[2] << 16;
  if (x & 0x800000) x -= 0x1000000;
  return static_cast<float>(x) * 0x1p-23f;
}

float pcm32(const std::uint8_t* p) {
  return static_cast<float>(static_cast<std::int32_t>(le32(p))) * 0x1p-31f;
}

// A NaN or infinity in an IR would spread through every convolved sample.
float float32(const std::uint8_t* p) {
  const auto x = std::bit_cast<float>(le32(p));
  return std::isfinite(x) ? x : 0.0f;
}

// Interleaved frames into the two channels a slot plays, or into one array per
// channel; one instance per encoding, so the per-sample conversion is inlined.
template <float (*decode)(const std::uint8_t*), std::size_t sampleBytes>
struct Encoding {
  // Each folded channel adds up in channel order, as the fold is defined.
  static void fold(const std::uint8_t* sample, std::size_t frames, unsigned channels, float* left,
                   float* right) {
    for (std::size_t frame = 0; frame < frames; ++frame) {
      float l = decode(sample);
      float r = channels >= 2 ? decode(sample + sampleBytes) : l;
      for (unsigned c = 2; c < channels; ++c) {
        const float x = decode(sample + c * sampleBytes);
        if (c % 2 == 0) {
          l = l + 0.5f * x;
        } else {
          r = r + 0.5f * x;
        }
      }
      left[frame] = l;
      right[frame] = r;
      sample += channels * sampleBytes;
    }
  }

  static void split(const std::uint8_t* sample, std::size_t first, std::size_t frames,
                    std::vector<std::vector<float>>& channels) {
    for (std::size_t frame = first; frame < first + frames; ++frame) {
      for (std::vector<float>& channel : channels) {
        channel[frame] = decode(sample);
        sample += sampleBytes;
      }
    }
  }
};

struct Codec {
  void (*fold)(const std::uint8_t*, std::size_t, unsigned, float*, float*) = nullptr;
  void (*split)(const std::uint8_t*, std::size_t, std::size_t, std::vector<std::vector<float>>&) = nullptr;
};

template <float (*decode)(const std::uint8_t*), std::size_t sampleBytes>
constexpr Codec codecOf() {
  return {Encoding<decode, sampleBytes>::fold, Encoding<decode, sampleBytes>::split};
}

// The codec of an accepted encoding, an empty one for every other.
Codec codecFor(const WavFormat& format) {
  if (format.tag == kFormatFloat) return format.bits == 32 ? codecOf<float32, 4>() : Codec{};
  if (format.tag != kFormatPcm) return {};
  switch (format.bits) {
    case 8:
      return codecOf<pcm8, 1>();
    case 16:
      return codecOf<pcm16, 2>();
    case 24:
      return codecOf<pcm24, 3>();
    case 32:
      return codecOf<pcm32, 4>();
    default:
      return {};
  }
}

std::uint64_t frameBytesOf(const WavFormat& format) { return format.channels * (format.bits / 8); }

// A frame count as an array length; beyond what an array can hold is beyond memory.
std::size_t arrayLength(std::uint64_t frames, const std::vector<float>& array) {
  if (frames > array.max_size()) throw std::bad_alloc();
  return static_cast<std::size_t>(frames);
}

}  // namespace

WavStream::~WavStream() {
  if (fd_ >= 0) ::close(fd_);
}

WavProblem WavStream::openFile(const std::string& path) {
  fd_ = openRegularFile(path, size_);
  if (fd_ < 0) {
    error_ = errno;
    failed_ = true;
    return WavProblem::Unreadable;
  }
  block_.reserve(kWavReadBlockBytes);
  return walk();
}

WavProblem WavStream::openImage(std::span<const std::uint8_t> image) {
  image_ = image;
  size_ = image.size();
  return walk();
}

const std::uint8_t* WavStream::bytesAt(std::uint64_t at, std::size_t length) {
  if (at > size_ || length > size_ - at) return nullptr;
  if (fd_ < 0) {
    bytesRead_ += length;
    return image_.data() + at;
  }
  if (at >= blockStart_ && at + length <= blockStart_ + block_.size()) {
    return block_.data() + (at - blockStart_);
  }
  if (failed_ || stopped()) {
    failed_ = true;
    return nullptr;
  }
  // A whole block from `at`, so that the chunk headers that follow a short
  // chunk and the samples that follow the headers come with one read.
  const auto want = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::max<std::uint64_t>(length, kWavReadBlockBytes), size_ - at));
  block_.resize(want);
  blockStart_ = at;
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd_, block_.data() + got, want - got, static_cast<off_t>(at + got));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;  // the file shrank since it was opened
    } else if (errno != EINTR) {
      error_ = errno;
      failed_ = true;
      block_.clear();
      return nullptr;
    }
  }
  block_.resize(got);
  bytesRead_ += got;
  return got >= length ? block_.data() : nullptr;
}

// The one walk behind every reader, so that what the tools say of a file is
// what the worker does with it. Reads the chunk headers and the format only.
WavProblem WavStream::walk() {
  format_ = WavFormat{};
  dataStart_ = 0;
  const auto lost = [this](WavProblem otherwise) {
    if (!failed_) return otherwise;
    return error_ != 0 ? WavProblem::Unreadable : WavProblem::Stopped;
  };
  if (size_ < kSmallestImage) return WavProblem::NotWave;
  const std::uint8_t* head = bytesAt(0, kFirstChunk);
  if (head == nullptr) return lost(WavProblem::NotWave);
  if (!isId(head, "RIFF") || !isId(head + 8, "WAVE")) return WavProblem::NotWave;

  // All offsets are 64-bit: a chunk size near 2^32 cannot wrap past the end.
  for (std::uint64_t header = kFirstChunk;;) {
    // Each step moves on by at least a header, so the walk ends.
    if (header + kChunkHeaderBytes > size_) return WavProblem::NoDataChunk;
    const std::uint8_t* chunk = bytesAt(header, kChunkHeaderBytes);
    if (chunk == nullptr) return lost(WavProblem::NoDataChunk);
    const std::uint64_t chunkSize = le32(chunk + 4);
    const std::uint64_t data = header + kChunkHeaderBytes;
    const std::uint64_t remaining = size_ - data;
    if (isId(chunk, "fmt ")) {
      if (chunkSize >= kFormatBytes && remaining >= kFormatBytes) {
        // The extensible format names the real encoding in its sub-format's first two bytes.
        const bool subFormat = chunkSize >= kExtensibleFormatBytes && remaining >= kExtensibleFormatBytes;
        const std::uint8_t* fields = bytesAt(data, subFormat ? kExtensibleFormatBytes : kFormatBytes);
        if (fields == nullptr) return lost(WavProblem::NoFormatChunk);
        format_.formatSeen = true;
        format_.tag = le16(fields);
        format_.channels = le16(fields + 2);
        format_.sampleRate = le32(fields + 4);
        format_.bits = le16(fields + 14);
        format_.extensible = format_.tag == kFormatExtensible;
        if (format_.extensible && subFormat) format_.tag = le16(fields + 24);
      }
    } else if (isId(chunk, "data")) {
      dataStart_ = data;
      format_.dataBytes = std::min(chunkSize, remaining);
      break;
    }
    header = data + chunkSize + (chunkSize & 1);
  }

  if (!format_.formatSeen) return WavProblem::NoFormatChunk;
  if (format_.channels < 1 || format_.channels > kMaxWavChannels) return WavProblem::BadChannelCount;
  if (format_.sampleRate == 0) return WavProblem::NoSampleRate;
  if (codecFor(format_).fold == nullptr) return WavProblem::UnsupportedEncoding;
  // No more frames than the bytes that are there, so nothing is allocated
  // beyond what the file holds.
  format_.frames = format_.dataBytes / frameBytesOf(format_);
  return format_.frames == 0 ? WavProblem::NoFrames : WavProblem::None;
}

// Hands the first `frames` frames to `sink(bytes, firstFrame, count)` in
// blocks; the frames handed over, fewer when a read failed, the stop came or
// the file shrank.
template <typename Sink>
std::uint64_t WavStream::decodeFrames(std::uint64_t frames, Sink&& sink) {
  const std::uint64_t frameBytes = frameBytesOf(format_);
  const std::uint64_t perBlock = std::max<std::uint64_t>(1, kWavReadBlockBytes / frameBytes);
  std::uint64_t done = 0;
  while (done < frames) {
    std::uint64_t count = std::min(perBlock, frames - done);
    const std::uint64_t at = dataStart_ + done * frameBytes;
    const std::uint8_t* bytes = bytesAt(at, static_cast<std::size_t>(count * frameBytes));
    if (bytes == nullptr) {
      // A file cut short under us still gives the whole frames of its last block.
      if (failed_ || fd_ < 0 || blockStart_ != at) break;
      count = std::min<std::uint64_t>(count, block_.size() / frameBytes);
      if (count > 0) sink(block_.data(), done, count);
      return done + count;
    }
    sink(bytes, done, count);
    done += count;
  }
  return done;
}

bool WavStream::readStereo(std::uint64_t maxFrames, std::vector<float>& left, std::vector<float>& right) {
  left.clear();
  right.clear();
  const Codec codec = codecFor(format_);
  if (codec.fold == nullptr || format_.frames == 0) return false;
  const std::size_t wanted = arrayLength(std::min(format_.frames, maxFrames), left);
  left.resize(wanted);
  right.resize(wanted);
  const unsigned channels = format_.channels;
  const std::uint64_t done = decodeFrames(wanted, [&](const std::uint8_t* bytes, std::uint64_t first,
                                                      std::uint64_t count) {
    codec.fold(bytes, static_cast<std::size_t>(count), channels, left.data() + first, right.data() + first);
  });
  if (failed_) {
    left.clear();
    right.clear();
    return false;
  }
  left.resize(static_cast<std::size_t>(done));
  right.resize(static_cast<std::size_t>(done));
  return done > 0;
}

bool WavStream::readChannels(std::vector<std::vector<float>>& channels) {
  channels.clear();
  const Codec codec = codecFor(format_);
  if (codec.split == nullptr || format_.frames == 0) return false;
  channels.assign(format_.channels, {});
  const std::size_t frames = arrayLength(format_.frames, channels.front());
  for (std::vector<float>& channel : channels) channel.resize(frames);
  const std::uint64_t done =
      decodeFrames(frames, [&](const std::uint8_t* bytes, std::uint64_t first, std::uint64_t count) {
        codec.split(bytes, static_cast<std::size_t>(first), static_cast<std::size_t>(count), channels);
      });
  for (std::vector<float>& channel : channels) channel.resize(static_cast<std::size_t>(done));
  return !failed_ && done > 0;
}

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  std::uint64_t size = 0;
  FileDescriptor file(openRegularFile(path, size));
  if (file.get() < 0) return false;
  // Room for the whole file and the last, empty read, so that the array
  // never grows to twice the file while being filled.
  const std::uint64_t expected = size + kWholeFileBlockBytes;
  if (expected > bytes.max_size()) return false;
  bytes.reserve(static_cast<std::size_t>(expected));

  for (;;) {
    const std::size_t filled = bytes.size();
    bytes.resize(filled + kWholeFileBlockBytes);
    const ssize_t got = ::read(file.get(), bytes.data() + filled, kWholeFileBlockBytes);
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
  WavStream stream;
  const WavProblem problem = stream.openImage(bytes);
  format = stream.format();
  return problem;
}

bool parseWav(std::span<const std::uint8_t> bytes, DecodedAudio& audio) {
  audio.sampleRate = 44100.0;
  audio.channels.clear();
  WavStream stream;
  const WavProblem problem = stream.openImage(bytes);
  if (problem != WavProblem::None && problem != WavProblem::NoFrames) return false;
  audio.sampleRate = static_cast<double>(stream.format().sampleRate);
  if (problem == WavProblem::NoFrames) {
    // Too short for one frame: the channels exist but are empty.
    audio.channels.assign(stream.format().channels, {});
    return false;
  }
  return stream.readChannels(audio.channels);
}

}  // namespace tessary
