#include "irprep/slot_loader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "irprep/builtin_ir.h"
#include "irprep/resampler.h"
#include "irprep/wav_reader.h"

namespace tessary {
namespace {

// Decodes the entry's file into left and right at the file's rate, no
// further than can be heard; false when there is nothing to play.
bool readFileChannels(const IrEntry& entry, const std::atomic<bool>* stop, std::vector<float>& left,
                      std::vector<float>& right, double& fileRate) {
  WavStream stream(stop);
  if (stream.openFile(entry.path) != WavProblem::None) return false;
  fileRate = static_cast<double>(stream.format().sampleRate);
  return stream.readStereo(fileFrameLimit(fileRate), left, right);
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

std::uint64_t fileFrameLimit(double fileRate) {
  // In double: a file rate near 2^32 times six does not fit 32 bits.
  return static_cast<std::uint64_t>(std::floor(fileRate * kMaxFileIrSeconds)) + 4;
}

bool loadSlotIr(SlotState& slot, const IrEntry* entry, double rate, const std::atomic<bool>* stop) {
  std::vector<float>& rawL = slot.rawL;
  std::vector<float>& rawR = slot.rawR;
  rawL.clear();
  rawR.clear();
  if (entry == nullptr || !(rate > 0.0 && rate <= kMaxLoadRate)) return true;

  const auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
  if (entry->builtinIndex >= 0) {
    generateBuiltinIr(static_cast<unsigned>(entry->builtinIndex), rawL, rawR, rate);
  } else {
    std::vector<float> left;
    std::vector<float> right;
    double fileRate = 0.0;
    if (!readFileChannels(*entry, stop, left, right, fileRate)) return !stopped();
    // The reader stopped at fileFrameLimit, the loader's six-second cut.
    const auto maxLength = static_cast<int>(rate * kMaxFileIrSeconds);
    resampleChannel(left, maxLength, rawL, fileRate, rate);
    if (stopped()) {
      rawL.clear();
      return false;
    }
    resampleChannel(right, maxLength, rawR, fileRate, rate);
  }
  trimTail(rawL, rawR);
  normaliseEnergy(rawL, rawR);
  return true;
}

}  // namespace tessary
