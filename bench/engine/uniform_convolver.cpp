/*
 * Convolves by multiplying spectra: the constructor transforms each IR partition once, and
 * processBlock keeps a ring of past input spectra, one slot per partition. Each call pairs the
 * input from k blocks ago with partition k and needs a single inverse transform per channel. Calls
 * must follow stream order, since history carries over.
 */
#include "bench/engine/uniform_convolver.h"

#include <algorithm>

namespace tessary::bench {

// Rounds up, so 300 samples take 3 partitions; length must be positive because partitions_ is
// later a modulus.
UniformConvolver::UniformConvolver(const float* const ir[kChannels], int length)
    : partitions_((length + kBlockSize - 1) / kBlockSize),
      irRe_(static_cast<std::size_t>(kChannels * partitions_ * kShortBins)),
      irIm_(irRe_.size()),
      ringRe_(irRe_.size()),
      ringIm_(irRe_.size()),
      frames_(kChannels * kShortFftSize),
      sumRe_(kShortBins),
      sumIm_(kShortBins),
      scratch_(kShortFftSize) {
  std::vector<float> frame(kShortFftSize);
  for (int c = 0; c < kChannels; ++c)
    for (int k = 0; k < partitions_; ++k) {
      // Clears the previous partition's samples too, which a short last partition would otherwise
      // keep.
      std::fill(frame.begin(), frame.end(), 0.0f);
      for (int i = 0; i < kBlockSize && k * kBlockSize + i < length; ++i)
        frame[static_cast<std::size_t>(i)] = ir[c][k * kBlockSize + i] * kShortScale;
      const auto entry = static_cast<std::size_t>((c * partitions_ + k) * kShortBins);
      fft_.forward(frame.data(), irRe_.data() + entry, irIm_.data() + entry);
    }
}

void UniformConvolver::processBlock(const float* input, float* output) {
  for (int c = 0; c < kChannels; ++c) {
    float* frame = frames_.data() + c * kShortFftSize;
    std::copy(frame + kBlockSize, frame + kShortFftSize, frame);
    std::copy_n(input + c * kBlockSize, kBlockSize, frame + kBlockSize);
    const auto newest = static_cast<std::size_t>((c * partitions_ + slot_) * kShortBins);
    fft_.forward(frame, ringRe_.data() + newest, ringIm_.data() + newest);

    std::fill(sumRe_.begin(), sumRe_.end(), 0.0f);
    std::fill(sumIm_.begin(), sumIm_.end(), 0.0f);
    for (int k = 0; k < partitions_; ++k) {
      // Adding partitions_ avoids a negative index: with 4 partitions and slot_ 1, k = 3 reads
      // slot 2, the oldest.
      const int slot = (slot_ - k + partitions_) % partitions_;
      const auto x = static_cast<std::size_t>((c * partitions_ + slot) * kShortBins);
      const auto h = static_cast<std::size_t>((c * partitions_ + k) * kShortBins);
      kernels_.multiplyAccumulate(ringRe_.data() + x, ringIm_.data() + x, irRe_.data() + h, irIm_.data() + h,
                                  sumRe_.data(), sumIm_.data(), kShortBins);
    }
    fft_.inverse(sumRe_.data(), sumIm_.data(), scratch_.data());
    // The first half is corrupted by circular wrap-around, so only the second is output.
    std::copy_n(scratch_.data() + kBlockSize, kBlockSize, output + c * kBlockSize);
  }
  // Advances after both channels, which share the slot.
  slot_ = (slot_ + 1) % partitions_;
}

}  // namespace tessary::bench
