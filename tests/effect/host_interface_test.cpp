// The dispatcher's answers as a host receives them from Tessary.so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "effect/parameter_layout.h"
#include "tests/host/test_host.h"

namespace {

using tessary::test::TestHost;

// Sends opcodes to the loaded plug-in and checks the returned number together with what was, or
// was not, written through the pointer. The fixture is built anew for each test, so parameters set
// in one test do not reach the next. Within a test the table rows share one host, and in the
// parameter tests a later row can see the value an earlier one stored. A bad index or a null
// pointer is expected to answer 0, except that the name texts answer 1 even for null.
struct HostInterface : ::testing::Test {
  TestHost host;
  void SetUp() override { ASSERT_TRUE(host.loaded()) << host.loadError(); }
};

// The value column goes into the value argument, with index 0 and no pointer. Precision 0, 32-bit
// samples, is accepted and 1, 64-bit, refused, which agrees with the null processDoubleReplacing
// of the effect. The bare numbers at the end are opcodes that must answer 0.
TEST_F(HostInterface, NumberAnswers) {
  const struct {
    int32_t opcode;
    intptr_t value;
    intptr_t answer;
  } cases[] = {
      {vst::kGetVendorVersion, 0, 1000},
      {vst::kGetTailSize, 0, 146048},
      {vst::kGetVstVersion, 0, 2400},
      {vst::kGetPlugCategory, 0, vst::kCategoryEffect},
      {vst::kSetProcessPrecision, 0, 1},
      {vst::kSetProcessPrecision, 1, 0},
      {vst::kGetNumMidiInputChannels, 0, 0},
      {vst::kGetNumMidiOutputChannels, 0, 0},
      {vst::kGetProgram, 0, 0},
      {vst::kOpen, 0, 0},
      {vst::kSetProgramName, 0, 0},
      {80, 0, 0},
      {45 + 1, 0, 0},
      {vst::kProcessEvents, 0, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host.dispatch(c.opcode, 0, c.value), c.answer) << "opcode " << c.opcode;
}

TEST_F(HostInterface, NameTexts) {
  const struct {
    int32_t opcode;
    const char* text;
  } cases[] = {{vst::kGetEffectName, "Tessary"},
               {vst::kGetVendorString, "BRAVELUND"},
               {vst::kGetProductString, "Tessary"}};
  for (const auto& c : cases) {
    char buffer[80] = {};
    EXPECT_EQ(host.dispatch(c.opcode, 0, 0, buffer), 1);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(host.dispatch(c.opcode, 0, 0, nullptr), 1) << "also for a null pointer";
  }
}

// There are three answers: 1 for yes, -1 for no and 0 for a text the effect does not know. The
// match is exact and case-sensitive, so "receiveVstTimeInf", one letter short, and "Bypass" both
// get 0 and not the answer of their near namesake.
TEST_F(HostInterface, CanDo) {
  const struct {
    const char* text;
    intptr_t answer;
  } cases[] = {{"receiveVstTimeInfo", 1},
               {"bypass", -1},
               {"offline", -1},
               {"sendVstMidiEvent", -1},
               {"sendVstEvents", -1},
               {"receiveVstEvents", -1},
               {"receiveVstMidiEvent", -1},
               {"receiveVstTimeInf", 0},
               {"Bypass", 0},
               {"", 0}};
  for (const auto& c : cases) {
    // A copy, since data() of a non-const string gives the writable pointer that dispatch is
    // handed.
    std::string text = c.text;
    EXPECT_EQ(host.dispatch(vst::kCanDo, 0, 0, text.data()), c.answer) << c.text;
  }
  EXPECT_EQ(host.dispatch(vst::kCanDo, 0, 0, nullptr), 0);
}

TEST_F(HostInterface, ParameterTextsCheckTheIndex) {
  EXPECT_EQ(host.paramName(0), "Master");
  EXPECT_EQ(host.paramLabel(0), "dB");
  EXPECT_EQ(host.paramLabel(tessary::kParamXMorph), "");
  EXPECT_EQ(host.paramDisplay(0), "0.0");
  for (int32_t opcode : {vst::kGetParamName, vst::kGetParamLabel, vst::kGetParamDisplay}) {
    // One below the range, the first index past the 197 parameters, and one far outside.
    for (int32_t index : {-1, 197, 100000}) {
      char buffer[40];
      // Filled with a letter and not zeros: even an empty string written by mistake would turn
      // buffer[0] into 0 and show.
      std::memset(buffer, 'x', sizeof buffer);
      EXPECT_EQ(host.dispatch(opcode, index, 0, buffer), 0);
      EXPECT_EQ(buffer[0], 'x') << "buffer untouched for index " << index;
    }
    // Index 0 is valid, so only the null pointer can cause this 0.
    EXPECT_EQ(host.dispatch(opcode, 0, 0, nullptr), 0) << "a null pointer writes nothing";
  }
  EXPECT_EQ(host.dispatch(vst::kCanBeAutomated, 0), 1);
  // 196 is the last valid index, yet it is not automatable; 197 and -1 get the same 0 for being
  // out of range.
  EXPECT_EQ(host.dispatch(vst::kCanBeAutomated, 196), 0);
  EXPECT_EQ(host.dispatch(vst::kCanBeAutomated, 197), 0);
  EXPECT_EQ(host.dispatch(vst::kCanBeAutomated, -1), 0);
}

TEST_F(HostInterface, PinProperties) {
  const struct {
    int32_t opcode;
    int32_t index;
    intptr_t answer;
    const char* label;
    const char* shortLabel;
    int32_t flags;
  } cases[] = {
      {vst::kGetInputProperties, 0, 1, "In 1", "In1", vst::kPinIsActive | vst::kPinIsStereo},
      {vst::kGetInputProperties, 1, 1, "In 2", "In2", vst::kPinIsActive},
      {vst::kGetOutputProperties, 0, 1, "Out 1", "Out1", vst::kPinIsActive | vst::kPinIsStereo},
      {vst::kGetOutputProperties, 1, 1, "Out 2", "Out2", vst::kPinIsActive},
      {vst::kGetOutputProperties, 2, 0, "", "", 0},
      {vst::kGetInputProperties, -1, 0, "", "", 0},
  };
  for (const auto& c : cases) {
    vst::PinProperties pin;
    std::memset(&pin, 0, sizeof pin);
    // A marker that works both ways: it must survive a refused index and be overwritten with 0 by
    // an accepted one.
    pin.arrangementType = 77;
    EXPECT_EQ(host.dispatch(c.opcode, c.index, 0, &pin), c.answer);
    if (c.answer == 0) {
      EXPECT_EQ(pin.arrangementType, 77) << "untouched";
      continue;
    }
    EXPECT_STREQ(pin.label, c.label);
    EXPECT_STREQ(pin.shortLabel, c.shortLabel);
    EXPECT_EQ(pin.flags, c.flags);
    EXPECT_EQ(pin.arrangementType, 0);
  }
  EXPECT_EQ(host.dispatch(vst::kGetInputProperties, 0, 0, nullptr), 0);
}

TEST_F(HostInterface, ParameterProperties) {
  const struct {
    int32_t index;
    int32_t flags;
    int32_t minInteger;
    int32_t maxInteger;
    const char* label;
    const char* shortLabel;
  } cases[] = {
      {tessary::slotParam(0, tessary::kSlotOn), vst::kParamIsSwitch, 0, 0, "A On", "A On"},
      {tessary::slotParam(0, tessary::kSlotCategory), 0xA, 0, 10, "A Category", "A Categ"},
      {tessary::kParamMaster, 0, 0, 0, "Master", "Master"},
      {tessary::waveParam(3, 23), 0, 0, 0, "D Wave 24", "D Wave "},
  };
  for (const auto& c : cases) {
    vst::ParameterProperties p;
    // No byte is zero beforehand, so the zeros expected below, and the terminators of the labels,
    // must have been written by the effect.
    std::memset(&p, 0x7F, sizeof p);
    ASSERT_EQ(host.dispatch(vst::kGetParameterProperties, c.index, 0, &p), 1);
    EXPECT_EQ(p.flags, c.flags) << c.index;
    EXPECT_EQ(p.minInteger, c.minInteger) << c.index;
    EXPECT_EQ(p.maxInteger, c.maxInteger) << c.index;
    // Only the category row has an integer range, 0 to 10, and it moves in steps of 1.
    EXPECT_EQ(p.stepInteger, c.flags == 0xA ? 1 : 0);
    EXPECT_STREQ(p.label, c.label);
    // Short labels keep the first seven characters of the label: "A Category" becomes "A Categ",
    // and "D Wave 24" becomes "D Wave " with its trailing space.
    EXPECT_STREQ(p.shortLabel, c.shortLabel);
    EXPECT_EQ(p.displayIndex, 0);
    EXPECT_EQ(p.categoryLabel[0], 0);
  }
  vst::ParameterProperties p{};
  EXPECT_EQ(host.dispatch(vst::kGetParameterProperties, 197, 0, &p), 0);
  EXPECT_EQ(host.dispatch(vst::kGetParameterProperties, 0, 0, nullptr), 0);
}

TEST_F(HostInterface, StringToParameter) {
  const int32_t category = tessary::slotParam(0, tessary::kSlotCategory);
  const int32_t bCategory = tessary::slotParam(1, tessary::kSlotCategory);
  // The order of the rows matters, because a refused text must leave the parameter as it was:
  // "reverb" still finds the 0.1 of "Reverb", and "abc" the 0.425 of the row before. Categories
  // are stored as position / 10, so "Reverb" at 1 gives 0.1 and "Misc" at 10 gives 1.0. Mix takes
  // the number at the start of the text and ignores the rest: 42.5 percent gives 0.425,
  // hexadecimal 0x1p5 is 32 and gives 0.32. Numbers beyond the range are clamped, and nan becomes
  // 0.
  const struct {
    int32_t index;
    const char* text;
    intptr_t answer;
    float normalised;  // expected afterwards
  } cases[] = {
      {category, "Reverb", 1, 0.1f},
      {category, "reverb", 0, 0.1f},
      {category, "Reverb ", 0, 0.1f},
      {bCategory, "Misc", 1, 1.0f},
      {bCategory, "Built-in", 1, 0.0f},
      {tessary::kParamMix, "  42.5abc", 1, 0.425f},
      {tessary::kParamMix, "abc", 0, 0.425f},
      {tessary::kParamMix, "", 0, 0.425f},
      {tessary::kParamMix, "1000", 1, 1.0f},
      {tessary::kParamMix, "-1e9", 1, 0.0f},
      {tessary::kParamMix, "0x1p5", 1, 0.32f},
      {tessary::kParamMix, "nan", 1, 0.0f},
      {tessary::kParamMix, "inf", 1, 1.0f},
      {tessary::kParamMaster, "-12", 1, 0.4f},
      {tessary::slotParam(0, tessary::kSlotOn), "0", 1, 0.0f},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(host.dispatch(vst::kString2Parameter, c.index, 0, text.data()), c.answer) << c.text;
    EXPECT_NEAR(host.parameter(c.index), c.normalised, 1e-6f) << c.text;
  }
  EXPECT_EQ(host.dispatch(vst::kString2Parameter, 0, 0, nullptr), 0);
  std::string text = "1";
  // The text is a valid number, so the 0 comes from the index alone.
  EXPECT_EQ(host.dispatch(vst::kString2Parameter, 197, 0, text.data()), 0);
}

TEST_F(HostInterface, SetParameterClampsAndChecksTheIndex) {
  const struct {
    int32_t index;
    float value;
    float stored;
  } cases[] = {{tessary::kParamMix, -0.5f, 0.0f},     {tessary::kParamMix, 1.7f, 1.0f},
               {tessary::kParamMix, 0.3f, 0.3f},      {tessary::kParamMix, NAN, 0.0f},
               {tessary::kParamMix, -INFINITY, 0.0f}, {tessary::kParamMix, INFINITY, 1.0f}};
  for (const auto& c : cases) {
    host.setParameter(c.index, c.value);
    // Compared exactly: a value in range is stored unrounded. A stored NaN would fail too, as it
    // equals nothing.
    EXPECT_EQ(host.parameter(c.index), c.stored) << c.value;
  }
  // 0.5 differs from the 0 that reading a bad index returns, so a value kept from these calls
  // would show.
  host.setParameter(197, 0.5f);
  host.setParameter(-1, 0.5f);
  EXPECT_EQ(host.parameter(197), 0.0f);
  EXPECT_EQ(host.parameter(-1), 0.0f);
}

}  // namespace
