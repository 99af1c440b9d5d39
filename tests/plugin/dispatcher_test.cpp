// Dispatcher answers that depend on the framework fields, for effects unlike Tessary
// (a synth, a MIDI effect, one without programs). Tessary's own answers are tested
// through the test host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/plugin/probe_plugin.h"

namespace {

using tessary::test::ProbePlugin;

// Each Probe builds its own effect through pluginMain and closes it in its destructor. effect is
// the C record a host sees, plugin the C++ object behind it, so a test can change fields on one
// side and read the answers on the other.
struct Probe {
  static mpc::Plugin* create() { return new ProbePlugin(); }
  Probe()
      : effect(vst::pluginMain(nullptr, &create)), plugin(static_cast<ProbePlugin*>(vst::coreOf(effect))) {}
  ~Probe() { effect->dispatcher(effect, vst::kClose, 0, 0, nullptr, 0); }
  intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr) {
    return effect->dispatcher(effect, opcode, index, value, ptr, 0);
  }
  // The dispatcher takes a plain void pointer, hence the cast; the texts are string literals, so
  // this relies on the call only reading them.
  intptr_t canDo(const char* text) { return call(vst::kCanDo, 0, 0, const_cast<char*>(text)); }
  // Must stay declared before plugin: members are initialised in declaration order, and plugin's
  // initialiser reads effect.
  vst::AEffect* effect;
  ProbePlugin* plugin;
};

TEST(FrameworkDispatcher, MidiAndSynthAnswersFollowTheFields) {
  struct Case {
    bool isSynth, receives, sends;
    // A canDo answer is 1 for yes and -1 for no. A synth counts as receiving MIDI even with
    // receives false: the second case expects 1 and 16 input channels from isSynth alone.
    intptr_t receiveCanDo, sendCanDo, midiIn, midiOut, category;
  } cases[] = {
      {false, false, false, -1, -1, 0, 0, vst::kCategoryEffect},
      {true, false, false, 1, -1, 16, 0, vst::kCategorySynth},
      {false, true, false, 1, -1, 16, 0, vst::kCategoryEffect},
      {false, false, true, -1, 1, 0, 16, vst::kCategoryEffect},
  };
  for (const Case& c : cases) {
    Probe probe;
    probe.plugin->describeMidi(c.isSynth, c.receives, c.sends);
    for (const char* text : {"receiveVstEvents", "receiveVstMidiEvent"})
      EXPECT_EQ(probe.canDo(text), c.receiveCanDo) << text;
    for (const char* text : {"sendVstEvents", "sendVstMidiEvent"})
      EXPECT_EQ(probe.canDo(text), c.sendCanDo) << text;
    EXPECT_EQ(probe.call(vst::kGetNumMidiInputChannels), c.midiIn);
    EXPECT_EQ(probe.call(vst::kGetNumMidiOutputChannels), c.midiOut);
    EXPECT_EQ(probe.call(vst::kGetPlugCategory), c.category);
  }
}

TEST(FrameworkDispatcher, WithoutProgramsThereIsOneCalledDefault) {
  Probe probe;
  EXPECT_EQ(probe.effect->numPrograms, 1);
  char name[32] = "untouched";
  // The two name opcodes answer differently: this one fills the buffer yet returns 0, while the
  // indexed one returns 1 for a valid index, even without a buffer.
  EXPECT_EQ(probe.call(vst::kGetProgramName, 0, 0, name), 0);
  EXPECT_STREQ(name, "Default");
  std::strcpy(name, "untouched");
  EXPECT_EQ(probe.call(vst::kGetProgramNameIndexed, 0, 0, name), 1);
  EXPECT_STREQ(name, "Default");
  EXPECT_EQ(probe.call(vst::kGetProgramNameIndexed, 0, 0, nullptr), 1);
  // Reset once more, so that the two indices outside the single program can be seen to leave the
  // buffer alone.
  std::strcpy(name, "untouched");
  EXPECT_EQ(probe.call(vst::kGetProgramNameIndexed, 1, 0, name), 0);
  EXPECT_EQ(probe.call(vst::kGetProgramNameIndexed, -1, 0, name), 0);
  EXPECT_STREQ(name, "untouched");
  probe.call(vst::kSetProgram, 0, 0);
  EXPECT_FALSE(probe.plugin->resetRequested()) << "no program, nothing applied";
}

TEST(FrameworkDispatcher, IntegerPropertiesAndCustomDisplay) {
  Probe probe;
  mpc::ParamDescriptor steps;
  steps.kind = mpc::ParamKind::Integer;
  steps.paramName = "A very long parameter name that goes on";
  steps.minValue = -3.7f;
  steps.maxValue = 12.9f;
  probe.plugin->addParameter(steps);
  // The parameter was added after pluginMain had built the record, so the count is carried over by
  // hand.
  probe.effect->numParams = probe.plugin->parameterCount();

  vst::ParameterProperties properties;
  // A non-zero fill makes a field the call leaves unwritten show up, down to the last reserved
  // entry checked below.
  std::memset(&properties, 0x55, sizeof properties);
  ASSERT_EQ(probe.call(vst::kGetParameterProperties, 0, 0, &properties), 1);
  EXPECT_EQ(properties.flags, 0xA);
  EXPECT_EQ(properties.minInteger, -3) << "truncated toward zero";
  EXPECT_EQ(properties.maxInteger, 12);
  EXPECT_EQ(properties.stepInteger, 1);
  EXPECT_EQ(properties.largeStepInteger, 1);
  EXPECT_EQ(properties.stepFloat, 0.0f);
  // The short label keeps 7 characters, while the long one holds all 39 of the name.
  EXPECT_EQ(std::string(properties.shortLabel), "A very ");
  EXPECT_EQ(std::string(properties.label), steps.paramName);
  EXPECT_EQ(properties.future[15], 0);

  char text[64];
  probe.call(vst::kGetParamName, 0, 0, text);
  EXPECT_EQ(std::string(text), steps.paramName.substr(0, 31));
  // Makes the probe's formatValue answer for parameter 0; at its initial -1 it declines each
  // index.
  probe.plugin->formattedIndex = 0;
  probe.plugin->setPlainValue(0, 5.0f);
  probe.call(vst::kGetParamDisplay, 0, 0, text);
  EXPECT_STREQ(text, "custom 5");
  EXPECT_EQ(probe.call(vst::kString2Parameter, 0, 0, const_cast<char*>("7.6")), 1);
  // An Integer parameter reads back whole: 7.6 gives 8, rounded, unlike the limits above, which
  // are truncated.
  EXPECT_EQ(probe.plugin->plainValueOf(0), 8.0f);
  EXPECT_EQ(probe.call(vst::kGetParamDisplay, 0, 0, nullptr), 0);
}

TEST(FrameworkDispatcher, NullObjectAndOutOfTableOpcodesAnswerZero) {
  // A zeroed record with only the dispatcher set stands for an effect with no object behind it.
  vst::AEffect empty{};
  Probe probe;
  empty.dispatcher = probe.effect->dispatcher;
  EXPECT_EQ(empty.dispatcher(&empty, vst::kGetVstVersion, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(probe.effect->dispatcher(nullptr, vst::kGetVstVersion, 0, 0, nullptr, 0), 0);
  for (int32_t opcode : {0, 80, 1000, -1, 9, 13, 53})
    EXPECT_EQ(probe.call(opcode, 0, 1, nullptr), 0) << opcode;
}

}  // namespace
