#pragma once
// Uniform white noise with a fixed seed: the test signal of every DSP test,
// reproducible from run to run and from target to target.

#include <cstddef>
#include <random>
#include <vector>

namespace tessary::testing {

inline std::vector<float> noise(std::size_t count, unsigned seed, float amplitude = 1.0f) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
  std::vector<float> values(count);
  for (float& v : values) v = uniform(random);
  return values;
}

}  // namespace tessary::testing
