/*
 * Keeps an effect's parameter values and supplies do-nothing defaults for its optional hooks. The
 * cells hold normalised values; plain ones are computed from the descriptor when read. Both
 * setters end in setNormalisedValue, so clamping and the notice to the effect happen in one place.
 * Text conversion asks the effect's hook first and falls back to the descriptor when the hook
 * returns false, as the defaults here do.
 */
#include "plugin/plugin.h"

#include <utility>

namespace mpc {

Plugin::Plugin() = default;

Plugin::~Plugin() = default;

void Plugin::prepare(double, int32_t) {}

void Plugin::reset() {}

void Plugin::parameterChanged(int32_t, float) {}

void Plugin::writeExtraState(std::vector<uint8_t>&) {}

void Plugin::readExtraState(const uint8_t*, uint32_t) {}

bool Plugin::formatValue(int32_t, std::string&, float) { return false; }

void Plugin::settle() {}

bool Plugin::parseValue(int32_t, const std::string&, float&) { return false; }
void Plugin::replacingState() {}
void Plugin::stateReplaced() {}

// Appends to both tables, so one index reaches a descriptor and its cell; the third call returns
// 2. The default value goes in without a parameterChanged call.
int32_t Plugin::addParameter(const ParamDescriptor& descriptor) {
  params_.push_back(descriptor);
  values_.push_back(std::make_unique<ValueCell>(toNormalised(descriptor, descriptor.defaultValue)));
  return parameterCount() - 1;
}

float Plugin::plainValueOf(int32_t index) const {
  if (index < 0 || index >= parameterCount()) return 0.0f;
  const auto i = static_cast<std::size_t>(index);
  return fromNormalised(params_[i], values_[i]->load(std::memory_order_relaxed));
}

float Plugin::normalisedValueOf(int32_t index) const {
  if (index < 0 || index >= parameterCount()) return 0.0f;
  return values_[static_cast<std::size_t>(index)]->load(std::memory_order_relaxed);
}

void Plugin::setNormalisedValue(int32_t index, float normalised) {
  if (index < 0 || index >= parameterCount()) return;
  const auto i = static_cast<std::size_t>(index);
  const float n = clampNormalised(normalised);
  // Stored before the notice, so an effect that reads the parameter inside parameterChanged finds
  // the new value. The notice also comes when the value did not change.
  values_[i]->store(n, std::memory_order_relaxed);
  parameterChanged(index, fromNormalised(params_[i], n));
}

void Plugin::setPlainValue(int32_t index, float plain) {
  if (index < 0 || index >= parameterCount()) return;
  setNormalisedValue(index, toNormalised(params_[static_cast<std::size_t>(index)], plain));
}

std::string Plugin::displayText(int32_t index) { return displayText(index, plainValueOf(index)); }

std::string Plugin::displayText(int32_t index, float plain) {
  if (index < 0 || index >= parameterCount()) return {};
  std::string text;
  if (formatValue(index, text, plain)) return text;
  return defaultDisplayText(params_[static_cast<std::size_t>(index)], plain);
}

bool Plugin::plainValueOfText(int32_t index, const std::string& text, float& plain) {
  if (index < 0 || index >= parameterCount()) return false;
  if (parseValue(index, text, plain)) return true;
  const ParamDescriptor& d = params_[static_cast<std::size_t>(index)];
  // A choice stands for its position and must match exactly: with choices Small and Large, "Large"
  // gives 1, while "1" is refused because the number parser below is not reached.
  if (d.kind == ParamKind::Choice) {
    for (std::size_t i = 0; i < d.choices.size(); ++i) {
      if (d.choices[i] == text) {
        plain = static_cast<float>(i);
        return true;
      }
    }
    return false;
  }
  // Any other toggle text falls through to the number parser.
  if (d.kind == ParamKind::Toggle && (text == "On" || text == "Off")) {
    plain = text == "On" ? 1.0f : 0.0f;
    return true;
  }
  double number = 0.0;
  if (!parseNumber(text.c_str(), number)) return false;
  plain = static_cast<float>(number);
  return true;
}

}  // namespace mpc
