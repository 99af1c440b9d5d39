#pragma once
// The twelve synthetic impulse responses of the built-in catalogue, made from
// seeded noise and a few decays, chirps and partials. Their level does not
// matter: the loader trims and normalises every raw IR afterwards.

#include <vector>

#include "library/builtin_catalogue.h"

namespace tessary {

// Generator numbers are the built-in catalogue's: 0..kBuiltinIrCount-1, in
// the order of kBuiltinIrNames.

// Replaces both channels with the stereo IR of generator `generator` at `rate`
// Hz (one second of silence for an unknown number).
// Called from the worker thread (and tests); allocates, so never on the audio thread.
void generateBuiltinIr(unsigned generator, std::vector<float>& left, std::vector<float>& right, double rate);

}  // namespace tessary
