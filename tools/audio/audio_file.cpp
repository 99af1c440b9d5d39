/*
 * Moves audio between sound files and one float vector per channel. Reading checks the path with
 * the operating system, then collects the interleaved blocks libsndfile returns into the channel
 * vectors; writing picks the format from the extension and interleaves block by block in the other
 * direction. Both entry points report failure by throwing, and both close the libsndfile handle
 * before they judge the result. The peak and same-file helpers stand apart and share no state with
 * them.
 */
#include "tools/audio/audio_file.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tessary {

namespace {

// Frames moved between libsndfile and our channel vectors at a time.
constexpr sf_count_t kFileBlock = 8192;

std::string lowerExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  // A dot before the last slash belongs to a folder name: "takes.old/mix" has no extension, while
  // "takes.old/mix.WAV" gives "wav".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = path.substr(dot + 1);
  // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
  // bytes, hence the cast.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

int formatFor(const std::string& path) {
  const std::string extension = lowerExtension(path);
  if (extension == "wav" || extension == "wave") return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  if (extension == "aif" || extension == "aiff") return SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
  if (extension == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
  if (extension == "ogg" || extension == "oga") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  throw std::runtime_error("cannot tell the audio format of " + path + " (use .wav, .aiff, .flac or .ogg)");
}

}  // namespace

Audio readAudioFile(const std::string& path) {
  // Asking the system first gives a precise reason, such as a missing file or a denied permission,
  // through errno.
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) throw std::runtime_error("cannot read " + path + ": it is a folder");
  // libsndfile expects a zeroed format field when opening for reading; it fills in the rest.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
  }
  Audio audio;
  audio.sampleRate = info.samplerate;
  audio.channels.assign(static_cast<size_t>(info.channels), {});
  std::vector<float> interleaved(static_cast<size_t>(kFileBlock * info.channels));
  for (;;) {
    // Counts are in frames, not samples. Zero means the end or an error, so the loop stops on both
    // and sf_error tells them apart afterwards.
    const sf_count_t got = sf_readf_float(file, interleaved.data(), kFileBlock);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i) {
      for (int c = 0; c < info.channels; ++c) {
        audio.channels[static_cast<size_t>(c)].push_back(
            interleaved[static_cast<size_t>(i * info.channels + c)]);
      }
    }
  }
  // The error has to be fetched before sf_close, which frees the handle.
  const int error = sf_error(file);
  sf_close(file);
  if (error != SF_ERR_NO_ERROR) throw std::runtime_error("cannot read " + path + ": damaged file");
  return audio;
}

size_t writeAudioFile(const std::string& path, const Audio& audio) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(audio.sampleRate));
  info.channels = static_cast<int>(audio.channels.size());
  // Throws for an unknown extension before sf_open can create or truncate anything.
  info.format = formatFor(path);
  // Float files keep values beyond full scale; the other formats cannot be relied on to, so only
  // there are samples counted and clipping enabled.
  const bool clips = (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
  }
  if (clips) sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  size_t clipped = 0;
  const size_t channels = audio.channels.size();
  std::vector<float> interleaved(static_cast<size_t>(kFileBlock) * channels);
  bool ok = true;
  // The first channel sets the length, so the others must be at least as long. With 10000 frames
  // the passes write 8192 and then 1808.
  for (size_t start = 0; start < audio.frames() && ok; start += kFileBlock) {
    const size_t count = std::min(audio.frames() - start, static_cast<size_t>(kFileBlock));
    for (size_t i = 0; i < count; ++i) {
      for (size_t c = 0; c < channels; ++c) {
        const float sample = audio.channels[c][start + i];
        if (clips && std::fabs(sample) > 1.0f) ++clipped;
        interleaved[i * channels + c] = sample;
      }
    }
    ok = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(count)) ==
         static_cast<sf_count_t>(count);
  }
  // Closing flushes what is still buffered, so a failure here also means an incomplete file. It
  // runs after a short write too, to release the handle.
  const bool closed = sf_close(file) == 0;
  if (!ok || !closed) throw std::runtime_error("cannot write " + path + ": disk full or removed");
  return clipped;
}

double peakDbfs(const Audio& audio) {
  float peak = 0.0f;
  for (const auto& channel : audio.channels) {
    for (float sample : channel) peak = std::max(peak, std::fabs(sample));
  }
  // A peak of 0.5 gives about -6.02 dB; zero is kept away from the logarithm.
  return peak > 0.0f ? 20.0 * std::log10(double(peak)) : -INFINITY;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  // Device and inode together identify a file, however its path is spelled.
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace tessary
