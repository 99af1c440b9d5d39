#include "irprep/resampler.h"

#include <algorithm>
#include <cmath>

#include "irprep/cubic_interpolation.h"

namespace tessary {
namespace {

// Mean of the last `width` samples up to and including each sample (fewer at
// the start). The sum runs in double so that adding and removing samples over
// a long channel does not drift.
std::vector<float> runningMean(const std::vector<float>& source, int width) {
  std::vector<float> mean(source.size());
  double sum = 0.0;
  const auto window = static_cast<std::size_t>(width);
  for (std::size_t j = 0; j < source.size(); ++j) {
    sum += static_cast<double>(source[j]);
    if (j >= window) sum -= static_cast<double>(source[j - window]);
    const std::size_t terms = std::min(j + 1, window);
    mean[j] = static_cast<float>(sum / static_cast<double>(terms));
  }
  return mean;
}

}  // namespace

void resampleChannel(const std::vector<float>& source, int maxLength, std::vector<float>& destination,
                     double sourceRate, double destinationRate) {
  const double step = sourceRate / destinationRate;
  const int sourceLength = static_cast<int>(source.size());
  // Compared in double first, so that a zero or non-finite step cannot reach
  // the integer conversion.
  const double natural = std::floor(static_cast<double>(sourceLength) / step);
  int length = natural < static_cast<double>(maxLength) ? static_cast<int>(natural) : maxLength;
  length = std::max(length, 1);
  destination.assign(static_cast<std::size_t>(length), 0.0f);
  // A rate of 0 on either side has no meaningful conversion; stay silent
  // rather than read at undefined positions.
  if (!(step > 0.0) || !std::isfinite(step)) return;

  if (std::fabs(step - 1.0) < 1e-9) {
    std::copy_n(source.begin(), std::min(sourceLength, length), destination.begin());
    return;
  }
  if (step > 1.0) {
    const int width = static_cast<int>(std::ceil(step));
    const std::vector<float> mean = runningMean(source, width);
    // The running mean lags by (width - 1) / 2 samples; read that much later.
    const double lag = static_cast<double>(width - 1) * 0.5;
    for (int k = 0; k < length; ++k) {
      const double position = std::fma(static_cast<double>(k), step, lag);
      destination[static_cast<std::size_t>(k)] = cubicInterpolate(mean.data(), sourceLength, position);
    }
    return;
  }
  for (int k = 0; k < length; ++k) {
    destination[static_cast<std::size_t>(k)] =
        cubicInterpolate(source.data(), sourceLength, step * static_cast<double>(k));
  }
}

}  // namespace tessary
