// Tessary's 197 parameters as the host sees them: names, units, automation, ids (read
// from the state chunk, which lists them in index order) and starting values.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "effect/parameter_layout.h"
#include "tests/host/test_host.h"

namespace {

using tessary::test::TestHost;

// Checks the plugin's parameter list through the host interface against a table written out here.
// expectedParameters() builds its rows in index order, so a row's position is the parameter index,
// and chunkIds() walks the serialised state to recover the ids, which must come out in the same
// order. The fixture gives each test its own loaded host. Two further tests pin the exact IR
// starting values and the texts shown for chosen positions.
struct Expected {
  std::string id;
  std::string name;
  std::string unit;
  float normalised;  // at construction
};

// The table as the host must see it, written out independently of the effect's code.
std::vector<Expected> expectedParameters() {
  // Index order matters: five globals at 0 to 4, then 24 rows for each of four slots from 5, then
  // 24 waves for each slot from 101, so 5 + 96 + 96 = 197 rows.
  std::vector<Expected> rows = {
      {"master", "Master", "dB", 0.8f}, {"mix", "Mix", "%", 0.35f},    {"x", "X Morph", "", 0.5f},
      {"y", "Y Morph", "", 0.5f},       {"width", "Width", "%", 0.5f},
  };
  const struct {
    const char* id;
    const char* name;
    const char* unit;
    float normalised;
  } slot[] = {
      {"cat", "Category", "", 0},
      {"type", "Type", "", 0},
      {"pack", "Pack", "", 0},
      {"ir", "IR", "", -1},
      {"on", "On", "", 1},
      {"level", "Level", "dB", 6.0f / 7.0f},
      {"pan", "Pan", "", 0.5f},
      {"attack", "Attack", "%", 0},
      {"decaypt", "Decay Pt", "%", 1},
      {"length", "Length", "%", 1},
      {"decay", "Decay", "%", 0.5f},
      {"tone", "Tone", "", 0.5f},
      {"pitch", "Pitch", "st", 0.5f},
      {"predelay", "Predelay", "ms", 0},
      {"preverb", "Preverb", "%", 0},
      {"hp", "High Pass", "Hz", 0},
      {"lp", "Low Pass", "Hz", 1},
      {"lsgain", "Lo Shelf", "dB", 0.5f},
      {"lsfreq", "Lo Shelf Hz", "Hz", 0.5f},
      {"hsgain", "Hi Shelf", "dB", 0.5f},
      {"hsfreq", "Hi Shelf Hz", "Hz", 0.646241f},
      {"eqgain", "EQ Gain", "dB", 0.5f},
      {"eqfreq", "EQ Freq", "Hz", 0.5f},
      {"eqq", "EQ Q", "", 0.366683f},
  };
  // The one negative value in the slot table, on "ir", marks a default that differs by slot. Slot
  // A starts at 0, B at 1/11, C at 3/11 and D at 5/11.
  const float irDefaults[] = {0.0f, 1.0f / 11, 3.0f / 11, 5.0f / 11};
  const char* letters = "ABCD";
  for (int s = 0; s < 4; ++s)
    for (const auto& row : slot) {
      const char lower = static_cast<char>(letters[s] - 'A' + 'a');
      rows.push_back({std::string(1, lower) + "_" + row.id, std::string(1, letters[s]) + " " + row.name,
                      row.unit, row.normalised < 0 ? irDefaults[s] : row.normalised});
    }
  // A second pass over the slots, because the waves of all four follow the last slot row; merging
  // it into the loop above would shift the indices.
  for (int s = 0; s < 4; ++s)
    for (int j = 0; j < 24; ++j) {
      char id[16];
      char name[16];
      // Ids count from 00 but names from 01: the first wave of slot A is "a_wave00" and "A Wave
      // 01".
      std::snprintf(id, sizeof id, "%c_wave%02d", letters[s] - 'A' + 'a', j);
      std::snprintf(name, sizeof name, "%c Wave %02d", letters[s], j + 1);
      rows.push_back({id, name, "", 0.0f});
    }
  return rows;
}

// Parameter ids in chunk order.
std::vector<std::string> chunkIds(const std::vector<uint8_t>& chunk) {
  std::vector<std::string> ids;
  // Records start at byte 12, each a length byte, the id and eight bytes that are skipped.
  // "master" at 12 takes 1 + 6 + 8 = 15 bytes, so "mix" starts at 27.
  std::size_t at = 12;
  while (at < chunk.size() && ids.size() < 197) {
    const std::size_t length = chunk[at];
    ids.emplace_back(chunk.begin() + static_cast<std::ptrdiff_t>(at + 1),
                     chunk.begin() + static_cast<std::ptrdiff_t>(at + 1 + length));
    at += 1 + length + 8;
  }
  return ids;
}

struct Parameters : ::testing::Test {
  TestHost host;
  void SetUp() override { ASSERT_TRUE(host.loaded()) << host.loadError(); }
};

TEST_F(Parameters, EveryParameterAsTheHostSeesIt) {
  const std::vector<Expected> expected = expectedParameters();
  // The size checks are fatal because the loop below indexes both vectors up to 196.
  ASSERT_EQ(expected.size(), 197u);
  ASSERT_EQ(host.numParams(), 197);
  const std::vector<std::string> ids = chunkIds(host.chunk());
  ASSERT_EQ(ids.size(), 197u);
  for (int32_t i = 0; i < 197; ++i) {
    const Expected& e = expected[static_cast<std::size_t>(i)];
    EXPECT_EQ(ids[static_cast<std::size_t>(i)], e.id) << i;
    EXPECT_EQ(host.paramName(i), e.name) << i;
    EXPECT_EQ(host.paramLabel(i), e.unit) << i;
    if (i < tessary::kFirstWaveParam) {
      EXPECT_NEAR(host.parameter(i), e.normalised, 1e-6f) << e.name;
    } else {
      // The worker writes the overviews as soon as it has shaped a slot.
      EXPECT_GE(host.parameter(i), 0.0f) << e.name;
      EXPECT_LE(host.parameter(i), 1.0f) << e.name;
    }
    EXPECT_EQ(host.dispatch(vst::kCanBeAutomated, i), i < tessary::kFirstWaveParam ? 1 : 0) << i;
  }
}

// Compares without tolerance, where the table test above would let an error of up to 1e-6 through.
TEST_F(Parameters, IrDefaultsAreTheNearestFloats) {
  const int k[] = {0, 1, 3, 5};
  for (int s = 0; s < 4; ++s)
    EXPECT_EQ(host.parameter(tessary::slotParam(s, tessary::kSlotIr)), static_cast<float>(k[s]) / 11.0f);
}

TEST_F(Parameters, DisplayTextsOfMappedValues) {
  using namespace tessary;
  const struct {
    int32_t index;
    float normalised;  // < 0: leave the starting value
    const char* display;
  } cases[] = {
      {kParamMaster, -1, "0.0"},
      {kParamMaster, 0.0f, "-24.0"},
      {kParamMix, -1, "35"},
      {kParamXMorph, -1, "0.50"},
      {kParamWidth, 1.0f, "200"},
      {slotParam(1, kSlotCategory), -1, "Built-in"},
      {slotParam(1, kSlotCategory), 1.0f, "Misc"},
      {slotParam(0, kSlotOn), -1, "On"},
      {slotParam(0, kSlotOn), 0.2f, "Off"},
      {slotParam(0, kSlotLevel), -1, "0.0"},
      {slotParam(0, kSlotPredelay), 0.5f, "125"},
      {slotParam(0, kSlotHighPass), 0.5f, "200"},
      {slotParam(0, kSlotDecay), 0.5f, "100"},
      {slotParam(2, kSlotEqQ), -1, "1.00"},
      {slotParam(3, kSlotPitch), 0.0f, "-24.0"},
      {slotParam(3, kSlotLowPass), -1, "20000"},
      {slotParam(3, kSlotHiShelfFreq), -1, "6000"},
  };
  // The cases share one host and run in order, so a row that reads a starting value has to precede
  // a row that sets the same parameter, as with Master and On.
  for (const auto& c : cases) {
    if (c.normalised >= 0) host.setParameter(c.index, c.normalised);
    EXPECT_EQ(host.paramDisplay(c.index), c.display) << host.paramName(c.index);
  }
}

}  // namespace
