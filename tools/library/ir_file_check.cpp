#include "tools/library/ir_file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "irprep/slot_loader.h"
#include "irprep/slot_state.h"
#include "irprep/wav_reader.h"

namespace tessary {
namespace {

// The rate the loader is tried at; whether a file sounds does not depend on it.
constexpr double kTrialRate = 48000.0;

constexpr const char* kConvert = "convert to 32-bit float or 24-bit PCM";
constexpr const char* kConvertToWave = "convert to a WAVE file of 32-bit float or 24-bit PCM";
constexpr const char* kExportAgain = "export or copy the IR again";

bool startsWith(const std::vector<std::uint8_t>& bytes, std::size_t at, const char* text) {
  const std::size_t length = std::strlen(text);
  return bytes.size() >= at + length && std::memcmp(bytes.data() + at, text, length) == 0;
}

// Names the encodings people meet; the tag numbers are those of the WAVE format registry.
std::string encodingName(const WavFormat& format) {
  switch (format.tag) {
    case 1:
      return std::to_string(format.bits) + "-bit integer";
    case 3:
      return std::to_string(format.bits) + "-bit float";
    case 2:
      return "ADPCM";
    case 6:
      return "A-law";
    case 7:
      return "mu-law";
    case 0x11:
      return "IMA ADPCM";
    case 0x55:
      return "MP3";
    default: {
      char text[40];
      std::snprintf(text, sizeof text, "format 0x%04X", static_cast<unsigned>(format.tag));
      return text;
    }
  }
}

// The first bytes of a regular file, enough to tell other formats by their
// magic; opened as the reader opens files, so a FIFO put in its place cannot block.
std::vector<std::uint8_t> leadingBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes(16);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat info {};
  ssize_t got = 0;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) got = ::read(fd, bytes.data(), bytes.size());
  ::close(fd);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

// Why a file that is there is no WAVE file at all; `size` is its length.
std::string notWaveReason(const std::vector<std::uint8_t>& bytes, std::uint64_t size) {
  if (startsWith(bytes, 0, "FORM") && (startsWith(bytes, 8, "AIFF") || startsWith(bytes, 8, "AIFC"))) {
    return "not a WAVE file: it is an AIFF file with a .wav name";
  }
  if (startsWith(bytes, 0, "RF64") || startsWith(bytes, 0, "BW64")) {
    return "not a WAVE file the plug-in reads: it is a 64-bit RF64 file";
  }
  if (startsWith(bytes, 0, "fLaC")) return "not a WAVE file: it is a FLAC file with a .wav name";
  if (startsWith(bytes, 0, "OggS")) return "not a WAVE file: it is an Ogg file with a .wav name";
  if (startsWith(bytes, 0, "RIFF") && size < 20) return "cut short: too small for a WAVE file";
  return "not a WAVE file";
}

void explainProblem(WavProblem problem, const WavFormat& format, const std::string& path, std::uint64_t size,
                    IrFileVerdict& verdict) {
  switch (problem) {
    case WavProblem::None:
    case WavProblem::Unreadable:  // told before the walk
    case WavProblem::Stopped:     // the tool never stops a read
      return;
    case WavProblem::NotWave:
      verdict.problem = notWaveReason(leadingBytes(path), size);
      verdict.advice = kConvertToWave;
      return;
    case WavProblem::NoDataChunk:
      verdict.problem = "no audio data: the file ends before its data chunk";
      verdict.advice = kExportAgain;
      return;
    case WavProblem::NoFormatChunk:
      verdict.problem = "no format chunk before the audio data";
      verdict.advice = kExportAgain;
      return;
    case WavProblem::BadChannelCount:
      verdict.problem = std::to_string(format.channels) + " channels; the plug-in reads 1 to " +
                        std::to_string(kMaxWavChannels);
      verdict.advice = format.channels == 0 ? kExportAgain : "mix it down to stereo";
      return;
    case WavProblem::NoSampleRate:
      verdict.problem = "the format gives a sample rate of 0 Hz";
      verdict.advice = kExportAgain;
      return;
    case WavProblem::UnsupportedEncoding:
      verdict.problem = "unsupported sample format " + verdict.encoding +
                        " (the plug-in reads 8 to 32-bit integer and 32-bit float)";
      verdict.advice = kConvert;
      return;
    case WavProblem::NoFrames:
      verdict.problem = "no audio data: the data chunk holds less than one sample frame";
      verdict.advice = kExportAgain;
      return;
  }
}

// Why a path the listing gave cannot be read as a file, or empty when it can be opened.
std::string unreadableReason(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int error = errno;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return "a link to a file that is not there";
    }
    return std::string("unreadable: ") + std::strerror(error);
  }
  if (S_ISFIFO(info.st_mode)) return "a FIFO (named pipe), not a file";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device, not a file";
  if (S_ISSOCK(info.st_mode)) return "a socket, not a file";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  return {};
}

}  // namespace

IrFileVerdict inspectIrFile(const std::string& path) {
  IrFileVerdict verdict;
  // The header alone tells what the file is; the samples are read once, by
  // the loader, and no further than it plays them.
  WavStream stream;
  const WavProblem problem = stream.openFile(path);
  if (problem == WavProblem::Unreadable) {
    verdict.problem = unreadableReason(path);
    if (verdict.problem.empty())
      verdict.problem = std::string("unreadable: ") + std::strerror(stream.error());
    verdict.advice = "put the WAVE file itself there, readable by the plug-in";
    return verdict;
  }
  if (stream.sourceBytes() == 0) {
    verdict.problem = "no audio data: the file is empty (0 bytes)";
    verdict.advice = kExportAgain;
    return verdict;
  }

  const WavFormat& format = stream.format();
  if (format.formatSeen) {
    verdict.encoding = encodingName(format);
    verdict.sampleRate = format.sampleRate;
    verdict.channels = format.channels;
  }
  if (problem != WavProblem::None) {
    explainProblem(problem, format, path, stream.sourceBytes(), verdict);
    return verdict;
  }

  // The loader's own cut.
  const double rate = format.sampleRate;
  const double frames = static_cast<double>(format.frames);
  verdict.fileSeconds = frames / rate;
  verdict.seconds = std::fmin(frames, static_cast<double>(fileFrameLimit(rate))) / rate;

  // Whether it sounds is the loader's answer, not a guess beside it: all-zero
  // samples (or channels that cancel when folded to stereo) give silence too.
  IrEntry entry;
  entry.path = path;
  SlotState slot;
  loadSlotIr(slot, &entry, kTrialRate);
  bool sounds = false;
  for (const std::vector<float>* channel : {&slot.rawL, &slot.rawR}) {
    for (const float x : *channel) sounds = sounds || x != 0.0f;
  }
  if (!sounds) {
    verdict.problem = slot.rawL.empty() ? "no audio data after loading" : "every sample is zero";
    verdict.advice = "check the export: the file holds silence";
    return verdict;
  }
  verdict.plays = true;
  return verdict;
}

}  // namespace tessary
