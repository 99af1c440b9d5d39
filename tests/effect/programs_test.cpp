// The six factory programs through the host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "effect/parameter_layout.h"
#include "tests/host/test_host.h"

namespace {

using tessary::test::TestHost;

// Selects the factory programs through the host and checks names, resulting parameter values and
// rejected indices. Expected values come from two sources: a table of overrides for each program,
// and the starting values of a second, untouched instance for everything the table leaves out. The
// tests switch between programs on a single host, so a value left behind by the previous program
// shows up as a mismatch.
struct Programs : ::testing::Test {
  TestHost host;
  void SetUp() override { ASSERT_TRUE(host.loaded()) << host.loadError(); }

  // The starting values of a fresh instance are the defaults.
  std::vector<float> defaults() {
    // A separate instance, so the values read do not depend on what the test has already done to
    // its own host.
    TestHost fresh;
    std::vector<float> values;
    for (int32_t i = 0; i < 197; ++i) values.push_back(fresh.parameter(i));
    return values;
  }
};

const char* const kNames[] = {"Neo Tokyo", "Tessary Cab",    "Psychic Swell",
                              "Tape Lab",  "Satellite Gate", "Pipe Dreams"};

TEST_F(Programs, NamesByIndex) {
  for (int32_t i = 0; i < 6; ++i) {
    char name[64] = {};
    EXPECT_EQ(host.dispatch(vst::kGetProgramNameIndexed, i, 0, name), 1);
    EXPECT_STREQ(name, kNames[i]);
  }
  // A refused index must return 0 and leave the caller's buffer as it was, which the preset text
  // makes visible.
  char name[64] = "untouched";
  EXPECT_EQ(host.dispatch(vst::kGetProgramNameIndexed, 6, 0, name), 0);
  EXPECT_EQ(host.dispatch(vst::kGetProgramNameIndexed, -1, 0, name), 0);
  EXPECT_STREQ(name, "untouched");
  // A valid index without a buffer still reports success. The query for index 2 must not select
  // that program either: the current name stays that of program 0.
  EXPECT_EQ(host.dispatch(vst::kGetProgramNameIndexed, 2, 0, nullptr), 1);
  EXPECT_EQ(host.programName(), "Neo Tokyo");
}

// The overrides as normalised values, worked out from the ranges of the parameters.
TEST_F(Programs, EachProgramSetsItsOverridesAndNothingElse) {
  using namespace tessary;
  const std::vector<float> base = defaults();
  const auto a = [](int32_t k) { return slotParam(0, k); };
  const auto b = [](int32_t k) { return slotParam(1, k); };
  const auto c = [](int32_t k) { return slotParam(2, k); };
  const auto d = [](int32_t k) { return slotParam(3, k); };
  // Inverse of a logarithmic frequency range: 80 Hz between 20 and 2000 gives ln 4 / ln 100, about
  // 0.301. Predelay is quadratic instead, so 40 ms of 500 is the square root of 0.08, about 0.283.
  const auto hz = [](float v, float low, float high) { return std::log(v / low) / std::log(high / low); };
  const std::map<int32_t, float> overrides[6] = {
      {},
      {{kParamMix, 1.0f},
       {kParamXMorph, 0.0f},
       {kParamYMorph, 1.0f},
       {a(kSlotIr), 6.0f / 11},
       {a(kSlotHighPass), hz(80, 20, 2000)},
       {a(kSlotLowPass), hz(7000, 500, 20000)},
       {b(kSlotIr), 7.0f / 11}},
      {{kParamMix, 0.45f},
       {kParamXMorph, 0.7f},
       {kParamYMorph, 0.3f},
       {b(kSlotPredelay), std::sqrt(40.0f / 500.0f)},
       {b(kSlotPreverb), 1.0f},
       {c(kSlotIr), 10.0f / 11},
       {d(kSlotPreverb), 0.6f}},
      {{kParamMix, 0.4f},
       {kParamXMorph, 0.35f},
       {kParamYMorph, 0.6f},
       {a(kSlotIr), 4.0f / 11},
       {a(kSlotLowPass), hz(5000, 500, 20000)},
       {b(kSlotIr), 3.0f / 11},
       {c(kSlotIr), 2.0f / 11}},
      {{kParamXMorph, 0.8f},
       {kParamYMorph, 0.8f},
       {a(kSlotIr), 9.0f / 11},
       {b(kSlotIr), 1.0f},
       {b(kSlotTone), 0.65f}},
      {{kParamMix, 0.5f},
       {kParamXMorph, 0.2f},
       {kParamYMorph, 0.2f},
       {c(kSlotIr), 8.0f / 11},
       {c(kSlotPitch), 0.25f},
       {d(kSlotIr), 10.0f / 11},
       {d(kSlotPitch), 0.75f}},
  };
  // Program 0 has no overrides, so after program 5 it shows that everything returns to the
  // defaults; 3 then runs again from that state.
  for (int32_t p : {1, 2, 3, 4, 5, 0, 3}) {
    host.setProgram(p);
    EXPECT_EQ(host.program(), p);
    EXPECT_EQ(host.programName(), kNames[p]);
    for (int32_t i = 0; i < kProgramParamCount; ++i) {
      const auto it = overrides[p].find(i);
      // Parameters without an override must equal the default, not the value the previous program
      // gave them.
      const float expected = it != overrides[p].end() ? it->second : base[static_cast<std::size_t>(i)];
      EXPECT_NEAR(host.parameter(i), expected, 2e-6f) << kNames[p] << " " << host.paramName(i);
    }
    // Waves are not part of programs: marks survive the program applied again (the
    // worker, which the call waits for, has nothing to reshape then).
    host.setParameter(waveParam(0, 0), 0.25f);
    // First and last wave are marked, with values a float holds exactly, so the checks below can
    // demand equality.
    host.setParameter(waveParam(3, 23), 0.75f);
    host.setProgram(p);
    EXPECT_EQ(host.parameter(waveParam(0, 0)), 0.25f);
    EXPECT_EQ(host.parameter(waveParam(3, 23)), 0.75f);
  }
}

TEST_F(Programs, IrPositionsAreExact) {
  host.setProgram(1);
  EXPECT_EQ(host.parameter(tessary::slotParam(0, tessary::kSlotIr)), 6.0f / 11.0f);
  host.setProgram(5);
  EXPECT_EQ(host.parameter(tessary::slotParam(2, tessary::kSlotPitch)), 0.25f);
  // Going back to program 0 must undo the pitch of program 5 and return slot C's IR from 8/11 to
  // exactly 3/11.
  host.setProgram(0);
  EXPECT_EQ(host.parameter(tessary::slotParam(2, tessary::kSlotPitch)), 0.5f);
  EXPECT_EQ(host.parameter(tessary::slotParam(2, tessary::kSlotIr)), 3.0f / 11.0f);
}

TEST_F(Programs, OutOfRangeSelectionChangesNothing) {
  host.setProgram(4);
  // A marker that differs from the program's own value: program 4 does not override Mix, so
  // applying it again would bring back the default 0.35.
  host.setParameter(tessary::kParamMix, 0.9f);
  for (intptr_t bad : {intptr_t{6}, intptr_t{-1}, intptr_t{1000}}) {
    host.dispatch(vst::kSetProgram, 0, bad);
    EXPECT_EQ(host.program(), 4);
    EXPECT_EQ(host.parameter(tessary::kParamMix), 0.9f);
  }
  char name[64] = {};
  host.dispatch(vst::kGetProgramName, 0, 0, name);
  EXPECT_STREQ(name, "Satellite Gate");
}

}  // namespace
