#pragma once
// The slot parameters the IR preparation reads and writes, on the framework's value
// cells at the places parameter_layout.h gives them.

#include <algorithm>

#include "effect/parameter_layout.h"
#include "irprep/slot_parameters.h"
#include "plugin/plugin.h"

namespace tessary {

class SlotParameterCells final : public SlotParameters {
 public:
  // Construction only: `plugin` outlives this and holds Tessary's parameters.
  explicit SlotParameterCells(mpc::Plugin& plugin) : plugin_(plugin) {}

  float slotValue(int slot, int32_t offset) const override {
    return plugin_.plainValueOf(slotParam(slot, offset));
  }

  float mixValue(MixControl control) const override {
    switch (control) {
      case MixControl::XMorph:
        return plugin_.plainValueOf(kParamXMorph);
      case MixControl::YMorph:
        return plugin_.plainValueOf(kParamYMorph);
      case MixControl::Width:
        return plugin_.plainValueOf(kParamWidth);
    }
    return 0.0f;
  }

  void setSlotValue(int slot, int32_t offset, float plain) override {
    plugin_.setPlainValue(slotParam(slot, offset), plain);
  }

  void setWaveValue(int slot, int section, float normalised) override {
    const int32_t index = waveParam(slot, section);
    if (index < plugin_.parameterCount())
      plugin_.setNormalisedValue(index, std::clamp(normalised, 0.0f, 1.0f));
  }

 private:
  mpc::Plugin& plugin_;
};

}  // namespace tessary
