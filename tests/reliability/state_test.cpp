// Saved states as hosts keep them: a state saved, restored into a fresh
// instance and saved again is the same state, byte for byte; every factory
// program survives the trip; chunks of older or foreign layouts restore what
// they can and never break the instance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/reliability/chunk_bytes.h"
#include "tests/reliability/reliability.h"

namespace tessary::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<float> valuesOf(TestHost& host) {
  std::vector<float> values;
  for (int32_t i = 0; i < host.numParams(); ++i) values.push_back(host.parameter(i));
  return values;
}

// Random normalised values for the global and slot parameters. The selections
// name built-ins (the suite's library holds nothing else) by the values a
// restore by id writes back, so that the worker's resolving changes nothing.
void randomState(TestHost& host, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  for (int32_t i = 0; i < kFirstWaveParam; ++i) host.setParameter(i, value(random));
  for (int s = 0; s < kSlotCount; ++s) {
    host.setParameter(slotParam(s, kSlotCategory), 0.0f);
    host.setParameter(slotParam(s, kSlotType), 0.0f);
    host.setParameter(slotParam(s, kSlotPack), 0.0f);
    host.setParameter(slotParam(s, kSlotIr), static_cast<float>(random() % 12) / 11.0f);
    // Short enough that shaping stays quick in every build.
    host.setParameter(slotParam(s, kSlotLength), 0.3f * value(random));
  }
}

// The states of the round trip: each factory program, and random ones.
struct SavedState {
  std::string name;
  int program;          // -1: random values from `seed`
  std::uint32_t seed;
};

std::vector<SavedState> savedStates() {
  std::vector<SavedState> states;
  for (int p = 0; p < 6; ++p) states.push_back({"program " + std::to_string(p), p, 0});
  for (std::uint32_t seed : {1u, 2u, 3u}) states.push_back({"random " + std::to_string(seed), -1, seed});
  if (lightRun()) states.resize(4);
  return states;
}

TEST(State, SaveRestoreSaveGivesIdenticalBytesAndValues) {
  for (const SavedState& state : savedStates()) {
    SCOPED_TRACE(state.name);
    TestHost original;
    ASSERT_TRUE(original.loaded());
    if (state.program >= 0)
      original.setProgram(state.program);
    else
      randomState(original, state.seed);
    ASSERT_TRUE(settleOnIr(original));
    const std::vector<std::uint8_t> saved = original.chunk();
    const std::vector<float> values = valuesOf(original);

    TestHost restored;
    ASSERT_TRUE(restored.loaded());
    ASSERT_TRUE(restored.setChunk(saved));
    EXPECT_EQ(valuesOf(restored), values) << "right after the restore";
    EXPECT_EQ(restored.chunk(), saved) << "saved again at once";
    // Once its worker has resolved the ids and reshaped every slot.
    ASSERT_TRUE(settleOnIr(restored));
    EXPECT_EQ(valuesOf(restored), values) << "after the worker's passes";
    EXPECT_EQ(restored.chunk(), saved) << "saved again after the worker's passes";
  }
}

// Ways a host may hand back a chunk that this version did not write.
struct Variant {
  const char* name;
  void (*change)(ChunkImage&);
  bool exactValues;  // the normalised values restore bit for bit
};


const Variant kVariants[] = {
    {"version 1: plain values only",
     [](ChunkImage& c) { c.version = 1; },
     false},
    {"unknown ids around the known ones",
     [](ChunkImage& c) {
       c.records.insert(c.records.begin(), ChunkRecord{"zz_future", 3.0f, 0.25f});
       c.records.insert(c.records.begin() + 50, ChunkRecord{"", 1.0f, 1.0f});
       c.records.insert(c.records.begin() + 90, ChunkRecord{"MASTER", -24.0f, 0.0f});
       c.records.push_back(ChunkRecord{std::string(255, 'x'), 1.0f, 1.0f});
       c.records.push_back(ChunkRecord{"master ", -24.0f, 0.0f});
     },
     true},
    {"no extra block", [](ChunkImage& c) { c.extra.reset(); }, true},
    {"empty extra block", [](ChunkImage& c) { c.extra = std::vector<std::uint8_t>{}; }, true},
    {"extra block of a foreign effect",
     [](ChunkImage& c) { c.extra = std::vector<std::uint8_t>{'F', 'O', 'R', 'N', 1, 2, 3}; },
     true},
    {"slot-id block cut short",
     [](ChunkImage& c) { c.extra->resize(c.extra->size() - 1); },
     true},
    {"records in reverse order",
     [](ChunkImage& c) { std::reverse(c.records.begin(), c.records.end()); },
     true},
    {"a future version with the same records", [](ChunkImage& c) { c.version = 7; }, true},
};

TEST(State, ChunksOfOtherLayoutsRestoreTheirValues) {
  TestHost original;
  ASSERT_TRUE(original.loaded());
  original.setProgram(2);
  randomState(original, 99);
  ASSERT_TRUE(settleOnIr(original));
  const std::vector<std::uint8_t> saved = original.chunk();
  const std::vector<float> values = valuesOf(original);
  const auto image = parseChunk(saved);
  ASSERT_TRUE(image.has_value() && image->extra.has_value());

  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.name);
    ChunkImage changed = *image;
    variant.change(changed);
    TestHost restored;
    ASSERT_TRUE(restored.loaded());
    ASSERT_TRUE(restored.setChunk(chunkBytes(changed)));
    if (variant.exactValues) {
      EXPECT_EQ(valuesOf(restored), values);
    } else {
      // Restored from plain values: the same plain values, within the
      // tolerance a restore accepts (a toggle stored at 0.19 comes back as 0).
      const auto again = parseChunk(restored.chunk());
      ASSERT_TRUE(again.has_value());
      for (std::size_t i = 0; i < image->records.size(); ++i) {
        const float expected = image->records[i].plain;
        EXPECT_NEAR(again->records[i].plain, expected, (std::fabs(expected) + 1.0f) * 1e-4f)
            << image->records[i].id;
      }
    }
    // Without the slot ids, the selections find the same IRs: the state saved
    // after the worker's passes is the original one.
    if (variant.exactValues) {
      ASSERT_TRUE(settleOnIr(restored));
      EXPECT_EQ(restored.chunk(), saved);
    }
    EXPECT_TRUE(saneOutput(restored.process(noise(4096, 3), 512)));
  }
}

// Records a broken or hostile host may write: non-finite and out-of-range
// plain and normalised values. The restore clamps; nothing stores a NaN.
TEST(State, NonFiniteAndOutOfRangeRecords) {
  const ChunkRecord records[] = {
      {"master", kNaN, kNaN},    {"mix", kInf, 2.0f},     {"x", -kInf, -1.0f},
      {"width", 1e30f, kNaN},    {"y", kNaN, 0.5f},       {"a_cat", 1e9f, kInf},
      {"b_pitch", -1e30f, -0.0f}, {"c_eqq", 0.0f, 1e-45f}, {"d_wave23", kNaN, kInf},
      {"a_ir", 0.5f, std::numeric_limits<float>::denorm_min()},
  };
  TestHost host;
  ASSERT_TRUE(host.loaded());
  host.setSampleRate(48000.0f);
  host.resume();
  ChunkImage image;
  image.records.assign(std::begin(records), std::end(records));
  ASSERT_TRUE(host.setChunk(chunkBytes(image)));
  EXPECT_TRUE(valuesInRange(host));
  image.version = 1;
  ASSERT_TRUE(host.setChunk(chunkBytes(image)));
  EXPECT_TRUE(valuesInRange(host));
  std::this_thread::sleep_for(kSeveralPasses);
  EXPECT_TRUE(saneOutput(host.process(noise(8192, 4, 1.0f), 512)));
  EXPECT_TRUE(valuesInRange(host));
}

// Every prefix of a good chunk: the answer is 1 exactly when every record is
// whole (the extra block may be missing or cut), and nothing breaks.
TEST(State, EveryPrefixOfAChunk) {
  TestHost source;
  ASSERT_TRUE(source.loaded());
  source.setProgram(5);
  ASSERT_TRUE(settleOnIr(source));
  const std::vector<std::uint8_t> saved = source.chunk();
  const auto image = parseChunk(saved);
  ASSERT_TRUE(image.has_value() && image->extra.has_value());
  const std::size_t recordsEnd = saved.size() - 4 - image->extra->size();

  TestHost host;
  ASSERT_TRUE(host.loaded());
  const std::size_t step = static_cast<std::size_t>(scaled(1, 13));
  for (std::size_t length = 0; length <= saved.size(); length += step) {
    const std::vector<std::uint8_t> prefix(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(host.setChunk(prefix), length >= recordsEnd) << length;
  }
  EXPECT_TRUE(valuesInRange(host));
  ASSERT_TRUE(host.setChunk(saved));
  for (int32_t i = 0; i < kParamCount; ++i) EXPECT_EQ(host.parameter(i), source.parameter(i)) << i;
}

}  // namespace
}  // namespace tessary::test
