#include "tools/session/clamp_note.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tessary {
namespace {

// The number at the start of `text` as strtod reads it, which is how the plug-in reads it.
std::optional<double> leadingNumber(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string numberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::string shownValue(PluginHost& plugin, int32_t index) {
  const std::string label = plugin.paramLabel(index);
  return plugin.paramDisplay(index) + (label.empty() ? "" : " " + label);
}

std::string note(PluginHost& plugin, int32_t index, double given, bool above, const std::string& clampedTo,
                 const std::string& range = "its range") {
  return plugin.paramName(index) + " " + numberText(given) + " is " + (above ? "above " : "below ") + range +
         ": clamped to " + clampedTo;
}

}  // namespace

std::optional<std::string> clampNote(PluginHost& plugin, int32_t index, const std::string& text) {
  const std::optional<double> given = leadingNumber(text);
  if (!given) return std::nullopt;
  const float stored = plugin.parameter(index);
  if (stored > 0.0f && stored < 1.0f) return std::nullopt;

  vst::ParameterProperties properties{};
  if (plugin.dispatch(vst::kGetParameterProperties, index, 0, &properties) != 0) {
    if ((properties.flags & vst::kParamIsSwitch) != 0) return std::nullopt;
    if ((properties.flags & vst::kParamUsesIntegerMinMax) != 0) {
      if (*given <= properties.maxInteger && *given >= properties.minInteger) return std::nullopt;
      return note(plugin, index, *given, *given > properties.maxInteger, shownValue(plugin, index));
    }
  }
  // A value that lands on an end of the range may be that end or lie beyond it:
  // a number a little way back inside moves the value off the end only in the
  // first case. (Plug-ins that round to whole steps say so by their integer range,
  // read above.)
  const bool atTop = stored >= 1.0f;
  const double step = 1e-4 * std::max(1.0, std::fabs(*given));
  const std::string shown = shownValue(plugin, index);
  plugin.setParameterText(index, numberText(atTop ? *given - step : *given + step));
  const float inside = plugin.parameter(index);
  plugin.setParameterText(index, text);
  if (inside != stored) return std::nullopt;
  return note(plugin, index, *given, atTop, shown);
}

std::string positionClampNote(PluginHost& plugin, int32_t index, double given, double clamped,
                              const std::string& shown) {
  return note(plugin, index, given, given > clamped, numberText(clamped) + " (" + shown + ")",
              "its positions from 0 to 1");
}

}  // namespace tessary
