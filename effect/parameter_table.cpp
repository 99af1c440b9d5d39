/*
 * Builds the descriptor of each parameter from constant tables and adds it to the plug-in. The
 * global rows go first, then for each slot a Category choice followed by the shared slot rows, and
 * last the wave overview values of all slots. One slot table serves all four slots: the letter
 * prefix on id and name and the IR default are what tell their parameters apart. No index is
 * passed when adding, so the order of the rows and loops has to match the layout constants.
 */
#include "effect/parameter_table.h"

#include <cstdio>
#include <string>
#include <vector>

#include "effect/parameter_layout.h"
#include "library/catalogue.h"
#include "plugin/log.h"

namespace tessary {

namespace {

using mpc::ParamDescriptor;
using mpc::ParamKind;

// Linear needs no field of its own in the descriptor: it is what remains when the logarithmic flag
// is off and the skew is 1.
enum class Mapping { Linear, Logarithmic, Skewed };

// One row of a parameter table; everything not named keeps the descriptor template.
struct ParamRow {
  // This does not place the parameter; the row's position in its table does. It is read only to
  // find the IR row among the slot rows, so moving a row shifts parameters even if its index is
  // kept.
  int32_t index;  // global: parameter index; slot: offset in the block
  const char* id;
  const char* name;
  const char* unit;
  ParamKind kind;
  float minValue;
  float maxValue;
  float defaultValue;
  Mapping mapping;
  int32_t decimals;
};

constexpr float kPredelaySkew = 0.5f;
// Indexed by slot number, so it needs a letter for every slot.
constexpr char kSlotLetters[] = "ABCD";

constexpr ParamRow kGlobalRows[] = {
    {kParamMaster, "master", "Master", "dB", ParamKind::Continuous, -24, 6, 0, Mapping::Linear, 1},
    {kParamMix, "mix", "Mix", "%", ParamKind::Continuous, 0, 100, 35, Mapping::Linear, 0},
    {kParamXMorph, "x", "X Morph", "", ParamKind::Continuous, 0, 1, 0.5f, Mapping::Linear, 2},
    {kParamYMorph, "y", "Y Morph", "", ParamKind::Continuous, 0, 1, 0.5f, Mapping::Linear, 2},
    {kParamWidth, "width", "Width", "%", ParamKind::Continuous, 0, 200, 100, Mapping::Linear, 0},
};

// Slot rows after the Category choice; `index` is the offset in the block. The IR
// default differs per slot and is filled in from kSlotIrDefaults.
constexpr ParamRow kSlotRows[] = {
    {kSlotType, "type", "Type", "", ParamKind::Continuous, 0, 1, 0, Mapping::Linear, 2},
    {kSlotPack, "pack", "Pack", "", ParamKind::Continuous, 0, 1, 0, Mapping::Linear, 2},
    {kSlotIr, "ir", "IR", "", ParamKind::Continuous, 0, 1, 0, Mapping::Linear, 2},
    {kSlotOn, "on", "On", "", ParamKind::Toggle, 0, 1, 1, Mapping::Linear, 2},
    {kSlotLevel, "level", "Level", "dB", ParamKind::Continuous, -36, 6, 0, Mapping::Linear, 1},
    {kSlotPan, "pan", "Pan", "", ParamKind::Continuous, -100, 100, 0, Mapping::Linear, 0},
    {kSlotAttack, "attack", "Attack", "%", ParamKind::Continuous, 0, 100, 0, Mapping::Linear, 0},
    {kSlotDecayPoint, "decaypt", "Decay Pt", "%", ParamKind::Continuous, 0, 100, 100, Mapping::Linear, 0},
    {kSlotLength, "length", "Length", "%", ParamKind::Continuous, 1, 100, 100, Mapping::Linear, 0},
    {kSlotDecay, "decay", "Decay", "%", ParamKind::Continuous, 25, 400, 100, Mapping::Logarithmic, 0},
    {kSlotTone, "tone", "Tone", "", ParamKind::Continuous, -100, 100, 0, Mapping::Linear, 0},
    {kSlotPitch, "pitch", "Pitch", "st", ParamKind::Continuous, -24, 24, 0, Mapping::Linear, 1},
    {kSlotPredelay, "predelay", "Predelay", "ms", ParamKind::Continuous, 0, 500, 0, Mapping::Skewed, 0},
    {kSlotPreverb, "preverb", "Preverb", "%", ParamKind::Continuous, 0, 100, 0, Mapping::Linear, 0},
    {kSlotHighPass, "hp", "High Pass", "Hz", ParamKind::Continuous, 20, 2000, 20, Mapping::Logarithmic, 0},
    {kSlotLowPass, "lp", "Low Pass", "Hz", ParamKind::Continuous, 500, 20000, 20000, Mapping::Logarithmic, 0},
    {kSlotLoShelfGain, "lsgain", "Lo Shelf", "dB", ParamKind::Continuous, -18, 18, 0, Mapping::Linear, 1},
    {kSlotLoShelfFreq, "lsfreq", "Lo Shelf Hz", "Hz", ParamKind::Continuous, 40, 1000, 200,
     Mapping::Logarithmic, 0},
    {kSlotHiShelfGain, "hsgain", "Hi Shelf", "dB", ParamKind::Continuous, -18, 18, 0, Mapping::Linear, 1},
    {kSlotHiShelfFreq, "hsfreq", "Hi Shelf Hz", "Hz", ParamKind::Continuous, 1000, 16000, 6000,
     Mapping::Logarithmic, 0},
    {kSlotEqGain, "eqgain", "EQ Gain", "dB", ParamKind::Continuous, -18, 18, 0, Mapping::Linear, 1},
    {kSlotEqFreq, "eqfreq", "EQ Freq", "Hz", ParamKind::Continuous, 100, 10000, 1000, Mapping::Logarithmic,
     0},
    {kSlotEqQ, "eqq", "EQ Q", "", ParamKind::Continuous, 0.3f, 8, 1, Mapping::Logarithmic, 2},
};
// One less than the block size because Category, at offset 0, is added separately: 23 rows plus 1
// make 24. This checks the number of rows, not their order.
static_assert(std::size(kSlotRows) == kSlotParamCount - 1);

// Built-in generators 0, 1, 3 and 5 for slots A to D, as positions k/11.
constexpr int32_t kSlotIrDefaults[kSlotCount] = {0, 1, 3, 5};
// The divisor is the highest generator number, not the count: generators 0 to 11 spread over 0..1,
// so slot D's generator 5 lies at 5/11, about 0.455.
constexpr float kIrPositions = 11.0f;

// The Category choices are the library's category names, in selector order.
std::vector<std::string> categoryChoices() { return {kCategoryNames.begin(), kCategoryNames.end()}; }

// Id and name come in separately from the row because slot rows carry only the part after the
// prefix: "hp" in slot B becomes "b_hp", and "High Pass" becomes "B High Pass".
ParamDescriptor descriptorOf(const ParamRow& row, const std::string& id, const std::string& name) {
  ParamDescriptor d;
  d.kind = row.kind;
  d.paramId = id;
  d.paramName = name;
  d.unitLabel = row.unit;
  d.minValue = row.minValue;
  d.maxValue = row.maxValue;
  d.defaultValue = row.defaultValue;
  d.logarithmic = row.mapping == Mapping::Logarithmic;
  d.skew = row.mapping == Mapping::Skewed ? kPredelaySkew : 1.0f;
  d.decimals = row.decimals;
  return d;
}

}  // namespace

void addTessaryParameters(mpc::Plugin& plugin) {
  for (const ParamRow& row : kGlobalRows) plugin.addParameter(descriptorOf(row, row.id, row.name));

  const std::vector<std::string> categories = categoryChoices();
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    const char upper = kSlotLetters[slot];
    const char lower = static_cast<char>(upper - 'A' + 'a');
    const std::string idPrefix = std::string(1, lower) + "_";
    const std::string namePrefix = std::string(1, upper) + " ";

    // Category must come before the other rows of its slot, since it holds offset 0 of the block:
    // parameter 5 for slot A, 29 for slot B.
    ParamDescriptor category;
    mpc::makeChoiceParameter(category, idPrefix + "cat", namePrefix + "Category", categories, 0);
    plugin.addParameter(category);

    for (const ParamRow& row : kSlotRows) {
      ParamDescriptor d = descriptorOf(row, idPrefix + row.id, namePrefix + row.name);
      // The shared row holds 0 as a placeholder for every slot; here slot C, for example, gets
      // 3/11.
      if (row.index == kSlotIr) d.defaultValue = static_cast<float>(kSlotIrDefaults[slot]) / kIrPositions;
      plugin.addParameter(d);
    }
  }

  // A separate loop, because the overviews of all slots follow the last slot block; adding them
  // inside the loop above would move slots B to D away from their indices.
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    const char upper = kSlotLetters[slot];
    const char lower = static_cast<char>(upper - 'A' + 'a');
    for (int32_t section = 0; section < kWaveSectionCount; ++section) {
      char id[16];
      char name[16];
      // Ids count sections from 0 and names from 1: the first section of slot B is "b_wave00" and
      // "B Wave 01", at parameter 125.
      std::snprintf(id, sizeof id, "%c_wave%02d", lower, static_cast<int>(section));
      std::snprintf(name, sizeof name, "%c Wave %02d", upper, static_cast<int>(section + 1));
      ParamDescriptor d;
      d.paramId = id;
      d.paramName = name;
      // These values are written by the plug-in as results for drawing, so they are not offered
      // for automation.
      d.automatable = false;
      plugin.addParameter(d);
    }
  }

  // Compares totals only: a missing or extra parameter shows up here, but two swapped rows do not.
  if (plugin.parameterCount() != kParamCount)
    mpc::pluginLog("Tessary: parameter count mismatch (%d)", static_cast<int>(plugin.parameterCount()));
}

}  // namespace tessary
