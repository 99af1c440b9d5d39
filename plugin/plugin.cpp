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

int32_t Plugin::addParameter(const ParamDescriptor& descriptor) {
  params.push_back(descriptor);
  values.push_back(std::make_unique<ValueCell>(toNormalised(descriptor, descriptor.defaultValue)));
  return parameterCount() - 1;
}

float Plugin::plainValueOf(int32_t index) const {
  if (index < 0 || index >= parameterCount()) return 0.0f;
  const auto i = static_cast<std::size_t>(index);
  return fromNormalised(params[i], values[i]->load(std::memory_order_relaxed));
}

float Plugin::normalisedValueOf(int32_t index) const {
  if (index < 0 || index >= parameterCount()) return 0.0f;
  return values[static_cast<std::size_t>(index)]->load(std::memory_order_relaxed);
}

void Plugin::setNormalisedValue(int32_t index, float normalised) {
  if (index < 0 || index >= parameterCount()) return;
  const auto i = static_cast<std::size_t>(index);
  const float n = clampNormalised(normalised);
  values[i]->store(n, std::memory_order_relaxed);
  parameterChanged(index, fromNormalised(params[i], n));
}

void Plugin::setPlainValue(int32_t index, float plain) {
  if (index < 0 || index >= parameterCount()) return;
  setNormalisedValue(index, toNormalised(params[static_cast<std::size_t>(index)], plain));
}

std::string Plugin::displayText(int32_t index) {
  if (index < 0 || index >= parameterCount()) return {};
  const float plain = plainValueOf(index);
  std::string text;
  if (formatValue(index, text, plain)) return text;
  return defaultDisplayText(params[static_cast<std::size_t>(index)], plain);
}

}  // namespace mpc
