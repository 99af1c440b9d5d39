/*
 * Turns an impulse response into a decay curve in dB and reads decay times from it. The curve
 * feeds estimateDecay, which fits two lines over different ranges and also notes where the curve
 * itself passes -60 dB. The DecayTime predicates then compare these results to tell whether a
 * fitted time represents the curve.
 */
#include "tools/audio/decay_analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessary {

std::vector<double> energyDecayCurve(const std::vector<std::vector<float>>& channels) {
  size_t length = 0;
  for (const auto& channel : channels) length = std::max(length, channel.size());
  std::vector<double> curve(length, 0.0);
  double energy = 0.0;
  // Summing from the end gives every entry its remaining energy in one pass. Samples 1, 1 give
  // energies 2, 1, hence 0 and -3.01 dB. Shorter channels count as silent past their end.
  for (size_t i = length; i-- > 0;) {
    for (const auto& channel : channels) {
      if (i < channel.size()) energy += double(channel[i]) * double(channel[i]);
    }
    curve[i] = energy;
  }
  // Kept in a copy because the loop below overwrites curve[0].
  const double total = length > 0 ? curve[0] : 0.0;
  for (double& value : curve) {
    value = (total > 0.0 && value > 0.0) ? 10.0 * std::log10(value / total)
                                         : -std::numeric_limits<double>::infinity();
  }
  return curve;
}

std::optional<DecayFit> fitDecay(const std::vector<double>& curveDb, double sampleRate, double upperDb,
                                 double lowerDb) {
  size_t first = 0;
  while (first < curveDb.size() && curveDb[first] > upperDb) ++first;
  size_t last = first;
  while (last < curveDb.size() && curveDb[last] > lowerDb) ++last;
  // The curve must reach the lower level, and the line needs at least three samples.
  if (last >= curveDb.size() || last - first < 2) return std::nullopt;

  // Least squares over samples first..last, time in seconds.
  double sumT = 0, sumL = 0, sumTT = 0, sumTL = 0;
  const double count = double(last - first + 1);
  for (size_t i = first; i <= last; ++i) {
    const double t = double(i) / sampleRate;
    sumT += t;
    sumL += curveDb[i];
    sumTT += t * t;
    sumTL += t * curveDb[i];
  }
  const double denominator = count * sumTT - sumT * sumT;
  if (denominator <= 0.0) return std::nullopt;
  DecayFit fit;
  fit.slopeDbPerSecond = (count * sumTL - sumT * sumL) / denominator;
  // Written as a negation so that NaN is rejected too: a curve that drops straight to -inf at the
  // last sample makes the slope NaN.
  if (!(fit.slopeDbPerSecond < 0.0)) return std::nullopt;
  fit.interceptDb = (sumL - fit.slopeDbPerSecond * sumT) / count;
  fit.rt60Seconds = -60.0 / fit.slopeDbPerSecond;
  fit.fromSeconds = double(first) / sampleRate;
  fit.toSeconds = double(last) / sampleRate;
  // Unlike rt60Seconds, this includes the intercept: at -30 dB/s from -2 dB the line is 60 dB down
  // after 1.93 s, while rt60Seconds is 2 s.
  fit.sixtyDownSeconds = (-60.0 - fit.interceptDb) / fit.slopeDbPerSecond;
  double squares = 0.0;
  for (size_t i = first; i <= last; ++i) {
    const double distance = curveDb[i] - (fit.interceptDb + fit.slopeDbPerSecond * double(i) / sampleRate);
    squares += distance * distance;
  }
  fit.residualDb = std::sqrt(squares / count);
  return fit;
}

bool DecayTime::curved() const {
  return t20 && t30 && std::fabs(t30->rt60Seconds / t20->rt60Seconds - 1.0) > 0.1;
}

bool DecayTime::exponential() const {
  const std::optional<DecayFit>& fit = best();
  if (!fit) return false;
  if (!sixtyDownSeconds) return fit->residualDb <= kLineResidualDb;
  // If the curve is 60 dB down at 2.0 s, the line may get there between 1.6 and 2.4 s.
  return std::fabs(fit->sixtyDownSeconds - *sixtyDownSeconds) <= kLineAgreement * *sixtyDownSeconds;
}

DecayTime estimateDecay(const std::vector<double>& curveDb, double sampleRate) {
  DecayTime decay;
  decay.t20 = fitDecay(curveDb, sampleRate, -5.0, -25.0);
  decay.t30 = fitDecay(curveDb, sampleRate, -5.0, -35.0);
  for (size_t i = 0; i < curveDb.size(); ++i) {
    // An entry of -inf counts as well, so a response that stops abruptly gets the time of its
    // first silent sample.
    if (curveDb[i] <= -60.0) {
      decay.sixtyDownSeconds = double(i) / sampleRate;
      break;
    }
  }
  return decay;
}

}  // namespace tessary
