#include "irprep/slot_loader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "irprep/builtin_ir.h"
#include "irprep/resampler.h"
#include "irprep/wav_reader.h"

namespace tessary {
namespace {

// Decodes the entry's file into left and right at the file's rate; false
// when there is nothing to play.
bool readFileChannels(const IrEntry& entry, std::vector<float>& left, std::vector<float>& right,
                      double& fileRate) {
  std::vector<std::uint8_t> bytes;
  DecodedAudio audio;
  if (!readWholeFile(entry.path, bytes) || !parseWav(bytes, audio)) return false;
  if (audio.channels.empty() || audio.channels[0].empty()) return false;
  bytes = {};

  std::vector<std::vector<float>>& channels = audio.channels;
  left = std::move(channels[0]);
  right = channels.size() >= 2 ? std::move(channels[1]) : left;
  // Further channels fold in at half weight: even ones to the left, odd ones to the right.
  for (std::size_t i = 2; i < channels.size(); ++i) {
    std::vector<float>& target = i % 2 == 0 ? left : right;
    const std::vector<float>& source = channels[i];
    for (std::size_t j = 0; j < left.size(); ++j) target[j] = target[j] + 0.5f * source[j];
  }
  fileRate = audio.sampleRate;
  return true;
}

// Drops the tail where both channels stay below a fraction of the peak, but
// keeps at least kMinRawIrLength samples and gives both channels one length.
void trimTail(std::vector<float>& left, std::vector<float>& right) {
  const std::size_t common = std::min(left.size(), right.size());
  float peak = 0.0f;
  for (std::size_t i = 0; i < common; ++i) {
    peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
  }
  const float threshold = peak * kTailThreshold;
  std::size_t length = common;
  while (length > static_cast<std::size_t>(kMinRawIrLength) && std::fabs(left[length - 1]) < threshold &&
         std::fabs(right[length - 1]) < threshold) {
    --length;
  }
  left.resize(length);
  right.resize(length);
}

// Scales both channels so that their mean energy per channel is kRawIrNorm².
// A silent IR is left as it is.
void normaliseEnergy(std::vector<float>& left, std::vector<float>& right) {
  double energy = 0.0;
  for (const float x : left) energy += static_cast<double>(x) * static_cast<double>(x);
  for (const float x : right) energy += static_cast<double>(x) * static_cast<double>(x);
  const int channels = (left.empty() ? 0 : 1) + (right.empty() ? 0 : 1);
  if (channels == 0 || !(energy > 1e-20)) return;
  const float gain = static_cast<float>(1.0 / std::sqrt(energy / static_cast<double>(channels))) * kRawIrNorm;
  for (float& x : left) x *= gain;
  for (float& x : right) x *= gain;
}

}  // namespace

bool loadSlotIr(SlotState& slot, const IrEntry* entry, double rate, const std::atomic<bool>* stop) {
  std::vector<float>& rawL = slot.rawL;
  std::vector<float>& rawR = slot.rawR;
  rawL.clear();
  rawR.clear();
  const auto stopped = [&] {
    if (stop == nullptr || !stop->load()) return false;
    rawL.clear();
    rawR.clear();
    return true;
  };
  if (entry == nullptr || !(rate > 0.0 && rate <= kMaxLoadRate)) return true;

  if (entry->builtinIndex >= 0) {
    generateBuiltinIr(static_cast<unsigned>(entry->builtinIndex), rawL, rawR, rate);
  } else {
    std::vector<float> left;
    std::vector<float> right;
    double fileRate = 0.0;
    if (!readFileChannels(*entry, left, right, fileRate)) return !stopped();
    if (stopped()) return false;
    const double sourceRate = fileRate > 0.0 ? fileRate : rate;
    // Four samples beyond six seconds, so that the interpolation at the
    // last output still sees its neighbours. Compared in double: a file
    // rate near 2^32 times six does not fit an unsigned.
    const double limit = std::floor(sourceRate * kMaxFileIrSeconds) + 4.0;
    if (static_cast<double>(left.size()) > limit) {
      left.resize(static_cast<std::size_t>(limit));
      right.resize(static_cast<std::size_t>(limit));
    }
    const auto maxLength = static_cast<int>(rate * kMaxFileIrSeconds);
    resampleChannel(left, maxLength, rawL, sourceRate, rate);
    if (stopped()) return false;
    resampleChannel(right, maxLength, rawR, sourceRate, rate);
  }
  if (stopped()) return false;
  trimTail(rawL, rawR);
  normaliseEnergy(rawL, rawR);
  return true;
}

}  // namespace tessary
