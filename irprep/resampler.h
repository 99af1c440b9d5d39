#pragma once
// Sample-rate conversion of one IR channel read from a file: Catmull-Rom
// interpolation, with a running-mean pre-filter when the rate is lowered so
// that what lies above the new Nyquist frequency is damped first.

#include <vector>

namespace tessary {

// Replaces `destination` with `source` (at `sourceRate` Hz) converted to
// `destinationRate` Hz: about source length × destinationRate / sourceRate
// samples, at most `maxLength` and at least one.
// Called from the worker thread (and tests); allocates, so never on the audio thread.
void resampleChannel(const std::vector<float>& source, int maxLength, std::vector<float>& destination,
                     double sourceRate, double destinationRate);

}  // namespace tessary
