/*
 * Checks how parameter values are mapped, shown and stored. Tables of cases run the free functions
 * that turn a normalised value into a plain one and back, format it as text and parse numbers,
 * with descriptors built by small helpers. The last tests go through a plug-in object instead,
 * where values are kept normalised and have to stay finite and within range whatever is passed in.
 */
#include "plugin/param_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugin/plugin.h"

namespace {

using mpc::ParamDescriptor;
using mpc::ParamKind;

// With the default skew of 1 and no log flag the mapping is linear between low and high.
ParamDescriptor continuous(float low, float high, float skew = 1.0f, bool log = false, int32_t decimals = 2) {
  ParamDescriptor d;
  d.minValue = low;
  d.maxValue = high;
  d.skew = skew;
  d.logarithmic = log;
  d.decimals = decimals;
  return d;
}

ParamDescriptor ofKind(ParamKind kind, float low = 0, float high = 1) {
  ParamDescriptor d = continuous(low, high);
  d.kind = kind;
  return d;
}

// count may be 0 to 11, the size of kNames; a larger one would read past the array.
ParamDescriptor choice(int count) {
  ParamDescriptor d;
  static const char* const kNames[] = {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10"};
  std::vector<std::string> names(kNames, kNames + count);
  mpc::makeChoiceParameter(d, "id", "Name", names, 0);
  return d;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct MappingCase {
  const char* what;
  ParamDescriptor descriptor;
  float normalised;
  float plain;
};

// Pairs that map both ways: fromNormalised(n) == plain and toNormalised(plain) == n.
TEST(ParamModel, MappingsAreInverse) {
  // Worked through: 0.8 of the 30 dB span above -24 is 0; skew 0.5 squares the position, so 0.5
  // gives 0.25 of 500, or 125; the log range spans a factor of 100, whose square root times 20 is
  // 200.
  const MappingCase cases[] = {
      {"master 0.8 is 0 dB", continuous(-24, 6), 0.8f, 0.0f},
      {"skew 0.5 midpoint is a quarter", continuous(0, 500, 0.5f), 0.5f, 125.0f},
      {"log 20..2000 midpoint is 200", continuous(20, 2000, 1, true), 0.5f, 200.0f},
      {"linear ends", continuous(-100, 100), 1.0f, 100.0f},
      {"integer", ofKind(ParamKind::Integer, 0, 10), 0.3f, 3.0f},
      {"choice of 11 at the middle", choice(11), 0.5f, 5.0f},
      {"toggle on", ofKind(ParamKind::Toggle), 1.0f, 1.0f},
      {"toggle off", ofKind(ParamKind::Toggle), 0.0f, 0.0f},
  };
  for (const MappingCase& c : cases) {
    // The tolerance grows with the value, as float error does; the added 1 keeps it above zero
    // when the expected value is 0.
    EXPECT_NEAR(mpc::fromNormalised(c.descriptor, c.normalised), c.plain, 1e-4f * (std::fabs(c.plain) + 1))
        << c.what;
    EXPECT_NEAR(mpc::toNormalised(c.descriptor, c.plain), c.normalised, 1e-6f) << c.what;
  }
}

// One-way cases: clamping, rounding and degenerate descriptors.
TEST(ParamModel, ClampsRoundsAndFallsBack) {
  struct Case {
    const char* what;
    ParamDescriptor descriptor;
    bool fromNorm;  // true: fromNormalised(input), false: toNormalised(input)
    float input;
    float expected;
  };
  // Integer 0..2 at 0.25 lands on 0.5 and rounds up to 1. The reversed range still maps by
  // position: 2.5 is three quarters of the way from 10 to 0. An empty range gives 0 instead of
  // dividing by zero, and a log range touching 0 falls back to linear, as 0 has no logarithm.
  const Case cases[] = {
      {"choice above the list", choice(11), false, 12, 1},
      {"1000 on 0..100", continuous(0, 100), false, 1000, 1},
      {"below range", continuous(0, 100), false, -5, 0},
      {"normalised above 1", continuous(0, 100), true, 1.7f, 100},
      {"normalised below 0", continuous(0, 100), true, -0.5f, 0},
      {"integer rounds half away from zero", ofKind(ParamKind::Integer, 0, 2), true, 0.25f, 1},
      {"choice with one name", choice(1), true, 0.9f, 0},
      {"choice with no names", choice(0), false, 3, 0},
      {"toggle at 0.5 is on", ofKind(ParamKind::Toggle), true, 0.5f, 1},
      {"toggle below 0.5 is off", ofKind(ParamKind::Toggle), false, 0.49f, 0},
      {"degenerate range", continuous(3, 3), false, 3, 0},
      {"log range through zero is linear", continuous(0, 100, 1, true), true, 0.5f, 50},
      {"reversed range", continuous(10, 0), false, 2.5f, 0.75f},
      {"NaN normalised is the lower end", continuous(-24, 6), true, kNaN, -24},
      {"NaN plain is the lower end", continuous(-24, 6), false, kNaN, 0},
      {"+inf plain clamps high", continuous(-24, 6), false, kInf, 1},
      {"-inf plain clamps low", continuous(-24, 6), false, -kInf, 0},
      {"+inf plain on a log range", continuous(20, 2000, 1, true), false, kInf, 1},
      {"+inf normalised", continuous(0, 500, 0.5f), true, kInf, 500},
      {"NaN on a choice", choice(11), false, kNaN, 0},
      {"NaN on an integer", ofKind(ParamKind::Integer, 0, 10), true, kNaN, 0},
  };
  for (const Case& c : cases) {
    const float result =
        c.fromNorm ? mpc::fromNormalised(c.descriptor, c.input) : mpc::toNormalised(c.descriptor, c.input);
    EXPECT_NEAR(result, c.expected, 1e-5f) << c.what;
  }
}

TEST(ParamModel, DefaultDisplayText) {
  struct Case {
    ParamDescriptor descriptor;
    float plain;
    const char* text;
  };
  ParamDescriptor empty;
  empty.kind = ParamKind::Choice;
  // A value that rounds to zero loses its minus sign, so -0.004 shows as 0.00 while -0.006 shows
  // as -0.01. Continuous 42.5 becomes 42 by printf's rounding, but Integer -2.5 becomes -3, half
  // away from zero. Choices round to the nearest index and clamp to the list; one without names
  // shows empty text.
  const Case cases[] = {
      {continuous(-1, 1), -0.004f, "0.00"},
      {continuous(-1, 1), -0.006f, "-0.01"},
      {continuous(-1, 1), 0.125f, "0.12"},  // exact binary value rounds to even, as printf
      {continuous(-24, 6, 1, false, 1), 0.0f, "0.0"},
      {continuous(0, 100, 1, false, 0), 42.5f, "42"},
      {continuous(0, 100, 1, false, 0), -0.4f, "0"},
      {continuous(0, 1e30f, 1, false, 2), 1e30f, "1000000015047466219876688855040.00"},
      {ofKind(ParamKind::Integer, -5, 5), -2.5f, "-3"},
      {ofKind(ParamKind::Toggle), 0.5f, "On"},
      {ofKind(ParamKind::Toggle), 0.49f, "Off"},
      {choice(3), 1.4f, "n1"},
      {choice(3), 9.0f, "n2"},
      {choice(3), -3.0f, "n0"},
      {empty, 0.0f, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(mpc::defaultDisplayText(c.descriptor, c.plain), c.text);
}

TEST(ParamModel, FormatFixedMatchesPrintfAndFitsSixtyFourBytes) {
  // Unlike the display text above, formatFixed keeps the sign of zero, because printf writes -0.0
  // and -1e-7 with a minus.
  const double values[] = {0.0, -0.0, 1.005, 2.675, 123456.789, -1e-7, 3.4e38, 1.0 / 3.0};
  for (double v : values)
    for (int decimals : {0, 1, 2, 6}) {
      // The longest case, 3.4e38 with 6 decimals, takes 39 digits, a point and 6 more digits: 46
      // characters and the terminator.
      char expected[64];
      std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
      EXPECT_EQ(mpc::formatFixed(v, decimals), expected) << v << " " << decimals;
    }
}

TEST(ParamModel, ParseNumberLikeStrtod) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // As with strtod, leading blanks are skipped, text after the number is ignored and hexadecimal
  // is accepted; text without a number fails.
  const Case cases[] = {
      {"  42.5xyz", true, 42.5}, {"-1e2", true, -100}, {"0x10", true, 16}, {"+.5", true, 0.5},
      {"abc", false, 0},         {"", false, 0},       {"  ", false, 0},   {"inf", true, HUGE_VAL},
  };
  for (const Case& c : cases) {
    double value = 0;
    EXPECT_EQ(mpc::parseNumber(c.text, value), c.ok) << c.text;
    // On failure the content of value is left open, so it is compared only after success.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(ParamModel, ChoiceParameterFromNames) {
  ParamDescriptor d;
  // A stale unit shows that makeChoiceParameter clears what an earlier use of the descriptor left
  // behind.
  d.unitLabel = "left over";
  mpc::makeChoiceParameter(d, "a_cat", "A Category", {"x", "y", "z"}, 2);
  EXPECT_EQ(d.kind, ParamKind::Choice);
  EXPECT_EQ(d.paramId, "a_cat");
  EXPECT_EQ(d.unitLabel, "");
  // The plain value is an index, so three names give an upper limit of 2.
  EXPECT_EQ(d.maxValue, 2.0f);
  EXPECT_EQ(d.defaultValue, 2.0f);
  EXPECT_TRUE(d.automatable);

  // With no names the upper limit stays at 0 and does not become -1.
  mpc::makeChoiceParameter(d, "none", "None", {}, 0);
  EXPECT_EQ(d.maxValue, 0.0f);
}

struct NullEffect : mpc::Plugin {
  void process(const mpc::ProcessData&) override {}
};

TEST(ParamModel, AddParameterStoresClampedDefault) {
  NullEffect plugin;
  ParamDescriptor d = continuous(0, 10);
  // Outside 0..10 on purpose: it is clamped to 10, which is stored as normalised 1.
  d.defaultValue = 25;
  EXPECT_EQ(plugin.addParameter(d), 0);
  d.defaultValue = 5;
  EXPECT_EQ(plugin.addParameter(d), 1);
  EXPECT_EQ(plugin.normalisedValueOf(0), 1.0f);
  EXPECT_EQ(plugin.plainValueOf(1), 5.0f);
  // Only indices 0 and 1 exist here; reading past them gives 0.
  EXPECT_EQ(plugin.plainValueOf(2), 0.0f);

  plugin.setNormalisedValue(0, 0.25f);
  plugin.addParameter(d);
  EXPECT_EQ(plugin.normalisedValueOf(0), 0.25f) << "a stored value survives the tables growing";
}

TEST(ParamModel, SetPlainValueNeverStoresNonFinite) {
  NullEffect plugin;
  plugin.addParameter(continuous(-24, 6));
  const float inputs[] = {kNaN, kInf, -kInf};
  // In normalised terms: NaN and minus infinity land on the lower end, plus infinity on the upper,
  // through either setter.
  const float expected[] = {0.0f, 1.0f, 0.0f};
  for (std::size_t i = 0; i < std::size(inputs); ++i) {
    plugin.setPlainValue(0, inputs[i]);
    EXPECT_EQ(plugin.normalisedValueOf(0), expected[i]);
    plugin.setNormalisedValue(0, inputs[i]);
    EXPECT_EQ(plugin.normalisedValueOf(0), expected[i]);
  }
}

}  // namespace
