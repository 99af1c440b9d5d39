#pragma once
// How a parameter is described and how its stored normalised value (0..1, what the
// host sees) maps to the plain value in its own units and back.

#include <cstdint>
#include <string>
#include <vector>

namespace mpc {

enum class ParamKind : int32_t {
  Continuous = 0,  // real range: linear, skewed or logarithmic
  Integer = 1,     // whole numbers from minValue to maxValue
  Toggle = 2,      // off (0) or on (1)
  Choice = 3,      // position in `choices`
};

// The member initialisers are the template every parameter starts from; an effect
// changes only what differs.
struct ParamDescriptor {
  ParamKind kind = ParamKind::Continuous;
  std::string paramId;    // stable key in state chunks
  std::string paramName;  // what the host shows
  std::string unitLabel;  // "dB", "%", "Hz", "ms", "st" or empty
  float minValue = 0.0f;  // plain value at normalised 0
  float maxValue = 1.0f;  // plain value at normalised 1
  float defaultValue = 0.0f;
  float skew = 1.0f;  // plain = min + range * n^(1/skew); 1 is linear
  bool logarithmic = false;
  int32_t decimals = 2;  // digits after the point in the default display text
  bool automatable = true;
  std::vector<std::string> choices;
};

// Fills `out` as a Choice parameter over `names` (moved in), defaulting to `defaultIndex`.
// Called during construction only.
void makeChoiceParameter(ParamDescriptor& out, std::string id, std::string name,
                         std::vector<std::string> names, int32_t defaultIndex);

// Plain value of a normalised one; out-of-range input is clamped, NaN reads as 0.
// Any thread, also the audio thread: pure, allocates nothing, at most one powf.
float fromNormalised(const ParamDescriptor& descriptor, float normalised);

// Normalised value (0..1) of a plain one; out-of-range input is clamped, NaN gives 0.
// Any thread: pure, allocates nothing.
float toNormalised(const ParamDescriptor& descriptor, float plain);

// Clamps a normalised value to 0..1; NaN becomes 0 so it can never be stored.
// Any thread: pure.
float clampNormalised(float normalised);

// The display text of a plain value without its unit, formatted as printf would in
// the C locale whatever locale the host process uses.
// Any non-real-time thread: allocates.
std::string defaultDisplayText(const ParamDescriptor& descriptor, float plain);

// Formats `value` as printf("%.*f", decimals, value) would in the C locale, cut to 63
// bytes like a 64-byte snprintf buffer. Any non-real-time thread: allocates.
std::string formatFixed(double value, int32_t decimals);

// Reads a number as strtod does in the C locale: leading blanks, sign, exponent and
// hexadecimal forms, trailing text ignored. Returns false when nothing was consumed.
// Any non-real-time thread.
bool parseNumber(const char* text, double& value);

}  // namespace mpc
