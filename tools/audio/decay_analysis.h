#pragma once
// Decay of an impulse response: the Schroeder energy decay curve and the decay
// time read from it the way room acoustics does (T20 and T30: a straight line
// fitted to the curve from -5 dB down to -25 or -35 dB, extended to -60 dB).

#include <optional>
#include <vector>

namespace tessary {

// Backward-integrated energy of the channels summed, in dB relative to the total
// energy; entry i covers the energy from sample i to the end. -inf past the last
// non-zero sample. Empty for an empty response.
std::vector<double> energyDecayCurve(const std::vector<std::vector<float>>& channels);

struct DecayFit {
  double rt60Seconds = 0.0;  // time for 60 dB of decay along the fitted line
  double slopeDbPerSecond = 0.0;
  double interceptDb = 0.0;  // the line's level at time 0
  double fromSeconds = 0.0;  // where the curve crosses the fit's first and last level
  double toSeconds = 0.0;
  double sixtyDownSeconds = 0.0;  // where the line lies 60 dB down
  double residualDb = 0.0;        // root mean square of the curve's distance from the line
};

// Least-squares line through the curve between `upperDb` and `lowerDb` (for T30:
// -5 and -35). Nothing when the curve does not fall that far or does not decay.
std::optional<DecayFit> fitDecay(const std::vector<double>& curveDb, double sampleRate, double upperDb,
                                 double lowerDb);

// How far apart the line's and the curve's -60 dB times may lie, as a share of the curve's.
inline constexpr double kLineAgreement = 0.2;
// The largest root mean square distance of the curve from the line, in dB, when
// the curve gives no -60 dB time to compare with.
inline constexpr double kLineResidualDb = 1.0;

struct DecayTime {
  std::optional<DecayFit> t20;
  std::optional<DecayFit> t30;
  // Where the curve itself first lies 60 dB down: the decay time of a response that
  // does not decay exponentially (a swell, a gate), where the fitted lines mislead.
  std::optional<double> sixtyDownSeconds;
  // T30 and T20 disagree by more than 10 %: the decay is not a straight line in dB.
  bool curved() const;
  // Whether best() may be shown as the decay time. Extended from -35 dB, the line
  // must reach -60 dB within kLineAgreement of where the curve does; a curve that
  // never lies 60 dB down must stay within kLineResidualDb of the line. A response
  // cut short by an envelope fails: its curve falls off a cliff the line never sees.
  bool exponential() const;
  // T30 where the curve reaches -35 dB, else T20, else nothing.
  const std::optional<DecayFit>& best() const { return t30 ? t30 : t20; }
};

DecayTime estimateDecay(const std::vector<double>& curveDb, double sampleRate);

}  // namespace tessary
