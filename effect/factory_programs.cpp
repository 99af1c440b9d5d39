/*
 * Turns a short table of named presets into complete value sets and registers them with the
 * plug-in. Each preset lists only what differs from the defaults; registration reads those
 * defaults back from the plug-in's own parameters, lays the differences over a copy and hands the
 * result over. The parameters must therefore have been added first: with none there, the default
 * list is empty and every override is dropped.
 */
#include "effect/factory_programs.h"

#include <vector>

#include "effect/parameter_layout.h"

namespace tessary {

namespace {

// The value is in the parameter's own unit, such as 7000 for a low pass in Hz or -12 for a pitch
// in semitones, not a 0..1 position.
struct Override {
  int32_t index;
  float plainValue;
};

struct FactoryProgram {
  const char* name;
  std::vector<Override> overrides;  // everything else keeps its default
};

// IR positions are k/11: with the Built-in category they pick built-in generator k.
constexpr float irPosition(int k) { return static_cast<float>(k) / 11.0f; }

// These turn an offset in a slot's block into a parameter index: offset 0 gives 5, 29, 53 and 77
// for the four slots.
constexpr int32_t a(int32_t offset) { return slotParam(0, offset); }
constexpr int32_t b(int32_t offset) { return slotParam(1, offset); }
constexpr int32_t c(int32_t offset) { return slotParam(2, offset); }
constexpr int32_t d(int32_t offset) { return slotParam(3, offset); }

const std::vector<FactoryProgram>& factoryPrograms() {
  static const std::vector<FactoryProgram> kPrograms = {
      {"Neo Tokyo", {}},
      {"Tessary Cab",
       {{kParamMix, 100},
        {kParamXMorph, 0},
        {kParamYMorph, 1},
        {a(kSlotIr), irPosition(6)},
        {a(kSlotHighPass), 80},
        {a(kSlotLowPass), 7000},
        {b(kSlotIr), irPosition(7)}}},
      {"Psychic Swell",
       {{kParamMix, 45},
        {kParamXMorph, 0.7f},
        {kParamYMorph, 0.3f},
        {b(kSlotPredelay), 40},
        {b(kSlotPreverb), 100},
        {c(kSlotIr), irPosition(10)},
        {d(kSlotPreverb), 60}}},
      {"Tape Lab",
       {{kParamMix, 40},
        {kParamXMorph, 0.35f},
        {kParamYMorph, 0.6f},
        {a(kSlotIr), irPosition(4)},
        {a(kSlotLowPass), 5000},
        {b(kSlotIr), irPosition(3)},
        {c(kSlotIr), irPosition(2)}}},
      {"Satellite Gate",
       {{kParamXMorph, 0.8f},
        {kParamYMorph, 0.8f},
        {a(kSlotIr), irPosition(9)},
        {b(kSlotIr), irPosition(11)},
        {b(kSlotTone), 30}}},
      {"Pipe Dreams",
       {{kParamMix, 50},
        {kParamXMorph, 0.2f},
        {kParamYMorph, 0.2f},
        {c(kSlotIr), irPosition(8)},
        {c(kSlotPitch), -12},
        {d(kSlotIr), irPosition(10)},
        {d(kSlotPitch), 12}}},
  };
  return kPrograms;
}

}  // namespace

void addFactoryPrograms(mpc::Plugin& plugin) {
  std::vector<float> defaults;
  for (int32_t i = 0; i < kProgramParamCount && i < plugin.parameterCount(); ++i)
    defaults.push_back(plugin.parameters()[static_cast<std::size_t>(i)].defaultValue);

  for (const FactoryProgram& program : factoryPrograms()) {
    // Each program starts from a fresh copy, so that no override carries over into the next one.
    std::vector<float> values = defaults;
    for (const Override& o : program.overrides)
      if (o.index < static_cast<int32_t>(values.size()))
        values[static_cast<std::size_t>(o.index)] = o.plainValue;
    plugin.addProgram(program.name, std::move(values));
  }
}

}  // namespace tessary
