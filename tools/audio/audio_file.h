#pragma once
// Reading and writing audio files through libsndfile. Audio lives in memory as
// one float vector per channel.

#include <string>
#include <vector>

namespace tessary {

struct Audio {
  double sampleRate = 48000.0;
  std::vector<std::vector<float>> channels;

  size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

// Reads a whole file; throws std::runtime_error naming the file and the reason.
Audio readAudioFile(const std::string& path);

// Writes `audio` in the format its extension names (.wav and .aiff as 32-bit float,
// .flac as 24-bit, .ogg as Vorbis); returns the number of samples clipped on the way,
// which is 0 for float files. Throws std::runtime_error when the file cannot be written.
size_t writeAudioFile(const std::string& path, const Audio& audio);

// The largest magnitude of any sample in dB relative to full scale; -inf for silence.
double peakDbfs(const Audio& audio);

// True when both paths name the same existing file (also through links).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace tessary
