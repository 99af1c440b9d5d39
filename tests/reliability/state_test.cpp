// Saved states as hosts keep them: the chunk a host stores and hands back, to
// this instance or a fresh one; the slot-id block that finds the IRs again by
// id; every factory program and random states that survive a save, restore and
// save byte for byte; chunks of older or foreign layouts, hostile records and
// every prefix of a chunk, which restore what they can and never break the
// instance.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/chunk_bytes.h"
#include "tests/reliability/reliability.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wav_bytes.h"

namespace tessary::test {
namespace {

// The library of this program, made before the first instance (the base folder
// is fixed once per process): the built-ins and one pack whose entries a
// restored id must find again.
//   Delay/Echoes/Pack/{a,b,c}.wav
struct PackLibrary {
  PackLibrary() {
    folder.folder("Content/IRs/Delay/Echoes/Pack");
    for (const char* name : {"a", "b", "c"}) {
      const std::vector<float> click(200, 0.1f);
      testing::writeFloatWav(folder.path(std::string("Content/IRs/Delay/Echoes/Pack/") + name + ".wav"),
                             48000, click, click);
    }
    ::setenv("MPC_PLUGIN_FOLDER", folder.root().c_str(), 1);
  }
  testing::TempFolder folder{"state"};
};

const PackLibrary packLibrary;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<float> valuesOf(TestHost& host) {
  std::vector<float> values;
  for (int32_t i = 0; i < host.numParams(); ++i) values.push_back(host.parameter(i));
  return values;
}

// Random normalised values for the global and slot parameters. The selections
// name built-ins by the values a restore by id writes back, so that the
// worker's resolving changes nothing.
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
  int program;  // -1: random values from `seed`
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
    {"version 1: plain values only", [](ChunkImage& c) { c.version = 1; }, false},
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
     [](ChunkImage& c) { c.extra = std::vector<std::uint8_t>{'F', 'O', 'R', 'N', 1, 2, 3}; }, true},
    {"slot-id block cut short", [](ChunkImage& c) { c.extra->resize(c.extra->size() - 1); }, true},
    {"records in reverse order", [](ChunkImage& c) { std::reverse(c.records.begin(), c.records.end()); },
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
// c_type is a selection position: 6.27e20 clamps to 1, past the last type of
// its category.
const ChunkRecord kHostileRecords[] = {
    {"master", kNaN, kNaN},
    {"mix", kInf, 2.0f},
    {"x", -kInf, -1.0f},
    {"width", 1e30f, kNaN},
    {"y", kNaN, 0.5f},
    {"a_cat", 1e9f, kInf},
    {"b_pitch", -1e30f, -0.0f},
    {"c_eqq", 0.0f, 1e-45f},
    {"d_wave23", kNaN, kInf},
    {"a_ir", 0.5f, std::numeric_limits<float>::denorm_min()},
    {"c_type", 6.27e20f, 6.27e20f},
    {"d_cat", 0.0f, -0.0f},
};

TEST(State, NonFiniteAndOutOfRangeRecords) {
  const auto& records = kHostileRecords;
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

// What such records restore to is what the state saved next restores to: the
// first save already equals the second, once the worker has resolved the
// slot ids the first one carries.
TEST(State, HostileRecordsRestoreThenSaveToAFixedPoint) {
  TestHost host;
  ASSERT_TRUE(host.loaded());
  // An offline host: each restore returns once the worker has built it.
  host.setProcessLevel(4);
  host.setSampleRate(48000.0f);
  host.resume();
  ChunkImage image;
  image.records.assign(std::begin(kHostileRecords), std::end(kHostileRecords));
  ASSERT_TRUE(host.setChunk(chunkBytes(image)));
  const std::vector<std::uint8_t> first = host.chunk();
  ASSERT_TRUE(host.setChunk(first));
  EXPECT_EQ(host.chunk(), first);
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
    const std::vector<std::uint8_t> prefix(saved.begin(),
                                           saved.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(host.setChunk(prefix), length >= recordsEnd) << length;
  }
  EXPECT_TRUE(valuesInRange(host));
  ASSERT_TRUE(host.setChunk(saved));
  for (int32_t i = 0; i < kParamCount; ++i) EXPECT_EQ(host.parameter(i), source.parameter(i)) << i;
}

TEST(State, ChunkRestoresEveryParameterInAnotherInstance) {
  TestHost first;
  ASSERT_TRUE(first.loaded());
  for (int32_t i = 0; i < 197; ++i) first.setParameter(i, static_cast<float>((i * 37) % 101) / 100.0f);
  // Some of these selections name files: their ids are known once the library is.
  ASSERT_TRUE(waitUntil([&] { return libraryScanned(first); }));
  const std::vector<uint8_t> chunk = first.chunk();
  ASSERT_GE(chunk.size(), 16u);
  EXPECT_EQ(std::memcmp(chunk.data(), "MPCP", 4), 0);
  EXPECT_EQ(chunk[4], 2);
  EXPECT_EQ(chunk[8], 197);

  // The records alone: the slot ids would move the selections that name files
  // onto the positions of the entries they find (StateIds covers that).
  std::optional<ChunkImage> records = parseChunk(chunk);
  ASSERT_TRUE(records.has_value() && records->extra.has_value());
  records->extra.reset();
  TestHost second;
  ASSERT_TRUE(second.setChunk(chunkBytes(*records)));
  // The wave overviews are the workers' to rewrite whenever they reshape a slot.
  for (int32_t i = 0; i < kFirstWaveParam; ++i) EXPECT_EQ(second.parameter(i), first.parameter(i)) << i;
  EXPECT_EQ(second.program(), 0) << "a restore does not change the program";
  // The same selections name the same entries again.
  ASSERT_TRUE(waitUntil([&] { return libraryScanned(second); }));
  EXPECT_EQ(second.chunk().size(), chunk.size());
}

TEST(State, RestoreKeepsProgramAndHostBufferStaysValid) {
  TestHost host;
  host.setProgram(3);
  void* data = nullptr;
  const intptr_t size = host.dispatch(vst::kGetChunk, 0, 0, &data);
  ASSERT_GT(size, 0);
  ASSERT_NE(data, nullptr);
  // The bytes stay the host's to read until the next request.
  std::vector<uint8_t> copy(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  host.setParameter(kParamMix, 0.0f);
  EXPECT_EQ(std::memcmp(data, copy.data(), copy.size()), 0);
  EXPECT_TRUE(host.setChunk(copy));
  EXPECT_EQ(host.program(), 3);
  EXPECT_EQ(host.parameter(kParamMix), 0.4f);
  EXPECT_EQ(host.dispatch(vst::kGetChunk, 0, 0, nullptr), 0);
}

// Cut chunks are EveryPrefixOfAChunk's; these are the other ways to refuse one.
TEST(State, BadChunksAnswerZero) {
  TestHost host;
  std::vector<uint8_t> wrongMagic = host.chunk();
  wrongMagic[3] = 'Q';
  EXPECT_FALSE(host.setChunk(wrongMagic)) << "wrong magic";
  uint8_t header[12] = {'M', 'P', 'C', 'P', 2, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(host.dispatch(vst::kSetChunk, 0, -1, header), 0) << "negative size";
  EXPECT_EQ(host.dispatch(vst::kSetChunk, 0, 12, header), 1) << "header only";
  EXPECT_EQ(host.dispatch(vst::kSetChunk, 0, 12, nullptr), 0);
}

constexpr const char* kIdA = "Delay/Echoes/Pack/a.wav";
constexpr const char* kIdC = "Delay/Echoes/Pack/c.wav";

// A state chunk made by hand: these records, then `extra` as the effect's block.
std::vector<std::uint8_t> chunkWith(const std::vector<ChunkRecord>& records,
                                    const std::vector<std::uint8_t>& extra) {
  return chunkBytes(ChunkImage{.version = 2, .records = records, .extra = extra});
}

// A slot-id block with these ids; `cut` bytes fewer at the end.
std::vector<std::uint8_t> idBlock(const std::array<std::string, 4>& ids, std::size_t cut = 0) {
  std::vector<std::uint8_t> out{'T', 'S', 'Y', '1'};
  for (const std::string& id : ids) {
    out.push_back(static_cast<std::uint8_t>(id.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>(id.size() >> 8));
    out.insert(out.end(), id.begin(), id.end());
  }
  out.resize(out.size() - cut);
  return out;
}

// The four ids of the slot-id block at the end of a chunk the plug-in made.
std::optional<std::array<std::string, 4>> savedIds(const std::vector<std::uint8_t>& chunk) {
  const std::optional<ChunkImage> image = parseChunk(chunk);
  if (!image || !image->extra || chunkBytes(*image) != chunk) return std::nullopt;
  const std::vector<std::uint8_t>& block = *image->extra;
  if (block.size() < 4 || std::string(block.begin(), block.begin() + 4) != "TSY1") return std::nullopt;
  std::size_t at = 4;
  std::array<std::string, 4> ids;
  for (std::string& id : ids) {
    if (block.size() - at < 2) return std::nullopt;
    const std::size_t length = block[at] | std::size_t{block[at + 1]} << 8;
    if (block.size() - at - 2 < length) return std::nullopt;
    id.assign(block.begin() + static_cast<std::ptrdiff_t>(at + 2),
              block.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    at += 2 + length;
  }
  if (at != block.size()) return std::nullopt;
  return ids;
}

// Slot A on entry a of the pack, as a state's parameter records say.
std::vector<ChunkRecord> slotAOnEntryA() {
  return {{"a_cat", 2.0f, 0.2f}, {"a_type", 0.0f, 0.0f}, {"a_pack", 0.0f, 0.0f}, {"a_ir", 0.0f, 0.0f}};
}

class StateIds : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<TestHost>();
    ASSERT_TRUE(host->loaded()) << host->loadError();
  }
  float irOf(int slot) { return host->parameter(slotParam(slot, kSlotIr)); }
  std::unique_ptr<TestHost> host;
};

TEST_F(StateIds, SavedStateCarriesTheIdsOfTheSelectedIrs) {
  ASSERT_TRUE(waitUntil([&] { return libraryScanned(*host); }));
  const auto ids = savedIds(host->chunk());
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(*ids, (std::array<std::string, 4>{"builtin:Tessary Plate", "builtin:Neo Hall",
                                              "builtin:Spring Coil", "builtin:Psychic Swell"}));

  host->setParameter(slotParam(2, kSlotCategory), categoryValue(2));
  host->setParameter(slotParam(2, kSlotIr), 1.0f);
  host->setParameter(slotParam(3, kSlotCategory), categoryValue(7));  // Speakers: nothing there
  const auto changed = savedIds(host->chunk());
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ((*changed)[2], kIdC);
  EXPECT_EQ((*changed)[3], "") << "a slot without an IR names none";
}

TEST_F(StateIds, RestoredIdFindsAnEntryThatMoved) {
  ASSERT_TRUE(waitUntil([&] { return libraryScanned(*host); }));
  // Saved when c.wav stood first in its pack: the stored position now picks a.wav.
  ASSERT_TRUE(host->setChunk(chunkWith(slotAOnEntryA(), idBlock({kIdC, "", "", ""}))));
  EXPECT_TRUE(waitUntil([&] { return irOf(0) == 1.0f; })) << "A IR stays at " << irOf(0);
  EXPECT_EQ(host->paramDisplay(slotParam(0, kSlotIr)), "c");
  EXPECT_EQ(savedIds(host->chunk())->at(0), kIdC);
}

TEST_F(StateIds, IdsRestoredDuringTheScanAreResolvedAfterIt) {
  // Restored at once after creation, likely while the library is still scanned.
  const std::array<std::string, 4> ids{kIdC, "builtin:Telephone", "", "no/such/file.wav"};
  ASSERT_TRUE(host->setChunk(chunkWith(slotAOnEntryA(), idBlock(ids))));
  const auto saved = savedIds(host->chunk());
  ASSERT_TRUE(saved.has_value());
  // The worker writes the slots in order, A first: wait for the last one it resolves.
  EXPECT_TRUE(
      waitUntil([&] { return irOf(0) == 1.0f && host->paramDisplay(slotParam(1, kSlotIr)) == "Telephone"; }));
  EXPECT_EQ(host->paramDisplay(slotParam(1, kSlotIr)), "Telephone");
  EXPECT_EQ(host->paramDisplay(slotParam(3, kSlotIr)), "Psychic Swell") << "an unknown id changes nothing";
}

TEST_F(StateIds, EmptyIdLeavesTheSlotToItsParameters) {
  ASSERT_TRUE(waitUntil([&] { return libraryScanned(*host); }));
  std::vector<ChunkRecord> records = slotAOnEntryA();
  records.push_back({"c_cat", 2.0f, 0.2f});
  records.push_back({"c_ir", 0.5f, 0.5f});  // entry b
  ASSERT_TRUE(
      host->setChunk(chunkWith(records, idBlock({kIdC, "builtin:Neo Hall", "", "builtin:Telephone"}))));
  // The worker writes the slots in order, A first: wait for the last one it resolves.
  ASSERT_TRUE(
      waitUntil([&] { return irOf(0) == 1.0f && host->paramDisplay(slotParam(3, kSlotIr)) == "Telephone"; }));
  EXPECT_EQ(host->paramDisplay(slotParam(1, kSlotIr)), "Neo Hall");
  EXPECT_EQ(host->paramDisplay(slotParam(2, kSlotIr)), "b") << "slot C keeps its stored position";
  EXPECT_EQ(host->paramDisplay(slotParam(3, kSlotIr)), "Telephone");
}

TEST_F(StateIds, BrokenBlockChangesNothing) {
  ASSERT_TRUE(waitUntil([&] { return libraryScanned(*host); }));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> block;
  };
  const Case cases[] = {
      {"fourth id one byte short", idBlock({kIdC, "", "", "builtin:Neo Hall"}, 1)},
      {"another magic",
       [] {
         auto block = idBlock({kIdC, "", "", ""});
         block[3] = '2';
         return block;
       }()},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(host->setChunk(chunkWith(slotAOnEntryA(), c.block))) << c.what;
    std::this_thread::sleep_for(kSeveralPasses);
    EXPECT_EQ(irOf(0), 0.0f) << c.what;
    EXPECT_EQ(host->paramDisplay(slotParam(0, kSlotIr)), "a") << c.what;
    EXPECT_EQ(savedIds(host->chunk())->at(0), kIdA) << c.what;
  }
}

}  // namespace
}  // namespace tessary::test
