#pragma once

namespace tessary {

// A control value smoothed per sample by a one-pole filter: each sample
// removes the fraction `coefficient` of the distance to the target.
struct SmoothedValue {
  float target = 0.0f;
  float current = 0.0f;
  float coefficient = 1.0f;  // 1 = no smoothing
};

}  // namespace tessary
