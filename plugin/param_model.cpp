#include "plugin/param_model.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace mpc {

namespace {

constexpr std::size_t kDisplayBufferSize = 64;  // display texts are formed in 64 bytes

float clampRange(float v, float low, float high) {
  if (v > high) return high;
  if (v < low) return low;
  return v;
}

}  // namespace

float clampNormalised(float normalised) {
  if (std::isnan(normalised)) return 0.0f;
  return clampRange(normalised, 0.0f, 1.0f);
}

void makeChoiceParameter(ParamDescriptor& out, std::string id, std::string name,
                         std::vector<std::string> names, int32_t defaultIndex) {
  out = ParamDescriptor{};
  out.kind = ParamKind::Choice;
  out.paramId = std::move(id);
  out.paramName = std::move(name);
  out.choices = std::move(names);
  out.minValue = 0.0f;
  out.maxValue = out.choices.empty() ? 0.0f : static_cast<float>(out.choices.size() - 1);
  out.defaultValue = static_cast<float>(defaultIndex);
}

float fromNormalised(const ParamDescriptor& d, float normalised) {
  const float n = clampNormalised(normalised);
  switch (d.kind) {
    case ParamKind::Integer:
      return std::roundf(std::fmaf(n, d.maxValue - d.minValue, d.minValue));
    case ParamKind::Choice: {
      const auto count = static_cast<long>(d.choices.size());
      if (count < 2) return 0.0f;
      const long r = std::lroundf(n * static_cast<float>(count - 1));
      return static_cast<float>(r < 0 ? 0 : r > count - 1 ? count - 1 : r);
    }
    case ParamKind::Toggle:
      return n >= 0.5f ? 1.0f : 0.0f;
    case ParamKind::Continuous:
      break;
  }
  if (d.logarithmic && d.minValue > 0.0f && d.maxValue > 0.0f)
    return d.minValue * std::pow(d.maxValue / d.minValue, n);
  if (d.skew == 1.0f) return std::fmaf(n, d.maxValue - d.minValue, d.minValue);
  return std::fmaf(d.maxValue - d.minValue, std::pow(n, 1.0f / d.skew), d.minValue);
}

float toNormalised(const ParamDescriptor& d, float plain) {
  // A NaN has no place in the range; it reads as the lower end.
  if (std::isnan(plain)) return 0.0f;
  if (d.kind == ParamKind::Choice) {
    const auto count = d.choices.size();
    if (count < 2) return 0.0f;
    return clampNormalised(plain / static_cast<float>(count - 1));
  }
  if (d.kind == ParamKind::Toggle) return plain >= 0.5f ? 1.0f : 0.0f;
  if (d.minValue == d.maxValue) return 0.0f;

  const float v = clampRange(plain, std::fminf(d.minValue, d.maxValue), std::fmaxf(d.minValue, d.maxValue));
  if (d.kind == ParamKind::Continuous && d.logarithmic && d.maxValue > 0.0f && d.minValue > 0.0f)
    return clampNormalised(std::log(v / d.minValue) / std::log(d.maxValue / d.minValue));

  const float h = (v - d.minValue) / (d.maxValue - d.minValue);
  if (d.kind == ParamKind::Integer || d.skew == 1.0f) return clampNormalised(h);
  return clampNormalised(std::pow(h, d.skew));
}

std::string formatFixed(double value, int32_t decimals) {
  // printf takes a negative precision as if none was given, which means 6.
  const int precision = decimals < 0 ? 6 : decimals;
  // Large enough for any double with any sensible precision; to_chars fails cleanly
  // (and we fall back to an empty text) rather than overrun.
  char buffer[512];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  if (result.ec != std::errc{}) return {};
  std::size_t length = static_cast<std::size_t>(result.ptr - buffer);
  if (length > kDisplayBufferSize - 1) length = kDisplayBufferSize - 1;
  return std::string(buffer, length);
}

bool parseNumber(const char* text, double& value) {
  // The host may have set LC_NUMERIC to a comma locale; numbers we read are always
  // written with a point, so parse in a C locale made once for the process.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char* end = nullptr;
  const double parsed = cLocale ? strtod_l(text, &end, cLocale) : std::strtod(text, &end);
  if (end == text) return false;
  value = parsed;
  return true;
}

std::string defaultDisplayText(const ParamDescriptor& d, float plain) {
  switch (d.kind) {
    case ParamKind::Integer: {
      char buffer[32];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::lroundf(plain));
      return std::string(buffer, result.ptr);
    }
    case ParamKind::Choice: {
      if (d.choices.empty()) return {};
      const auto last = static_cast<long>(d.choices.size() - 1);
      long r = std::lroundf(plain);
      r = r < 0 ? 0 : r > last ? last : r;
      return d.choices[static_cast<std::size_t>(r)].substr(0, kDisplayBufferSize - 1);
    }
    case ParamKind::Toggle:
      return plain >= 0.5f ? "On" : "Off";
    case ParamKind::Continuous:
      break;
  }
  std::string text = formatFixed(static_cast<double>(plain), d.decimals);
  // A value that rounds to zero never shows as "-0.00".
  if (!text.empty() && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos)
    text.erase(0, 1);
  return text;
}

}  // namespace mpc
