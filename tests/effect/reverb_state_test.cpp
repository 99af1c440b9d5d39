// Saved states and the IRs they name: the slot-id block a host stores with
// the parameters, and how a restored state finds its IRs again by id.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/effect/reverb_fixture.h"

namespace tessary::test {
namespace {

// The library of this program (the base folder is fixed once per process):
// one pack whose entries a restored id must find again.
//   Delay/Echoes/Pack/{a,b,c}.wav
struct TestLibrary {
  TestLibrary() {
    tree.folder("Content/IRs/Delay/Echoes/Pack");
    for (const char* name : {"a", "b", "c"}) {
      const std::vector<float> click(200, 0.1f);
      testing::writeFloatWav(tree.path(std::string("Content/IRs/Delay/Echoes/Pack/") + name + ".wav"),
                             48000, click, click);
    }
    ::setenv("MPC_PLUGIN_FOLDER", tree.root().c_str(), 1);
  }
  testing::TempFolder tree;
};

void useTestLibrary() { static const TestLibrary instance; }

constexpr const char* kIdA = "Delay/Echoes/Pack/a.wav";
constexpr const char* kIdC = "Delay/Echoes/Pack/c.wav";

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putFloat(std::vector<std::uint8_t>& out, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  put32(out, bits);
}

struct Record {
  std::string id;
  float plain;
  float normalised;
};

// A state chunk made by hand: these records, then `extra` as the effect's block.
std::vector<std::uint8_t> chunkWith(const std::vector<Record>& records, const std::vector<std::uint8_t>& extra) {
  std::vector<std::uint8_t> out{'M', 'P', 'C', 'P'};
  put32(out, 2);
  put32(out, static_cast<std::uint32_t>(records.size()));
  for (const Record& r : records) {
    out.push_back(static_cast<std::uint8_t>(r.id.size()));
    out.insert(out.end(), r.id.begin(), r.id.end());
    putFloat(out, r.plain);
    putFloat(out, r.normalised);
  }
  put32(out, static_cast<std::uint32_t>(extra.size()));
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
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
  const auto read32 = [&](std::size_t at) {
    return std::uint32_t(chunk[at]) | std::uint32_t(chunk[at + 1]) << 8 | std::uint32_t(chunk[at + 2]) << 16 |
           std::uint32_t(chunk[at + 3]) << 24;
  };
  if (chunk.size() < 12) return std::nullopt;
  std::size_t at = 12;
  for (std::uint32_t r = 0, n = read32(8); r < n; ++r) at += 1 + chunk[at] + 8;
  const std::uint32_t size = read32(at);
  at += 4;
  if (size < 4 || at + size != chunk.size() || std::string(chunk.begin() + at, chunk.begin() + at + 4) != "TSY1")
    return std::nullopt;
  at += 4;
  std::array<std::string, 4> ids;
  for (std::string& id : ids) {
    const std::size_t length = chunk[at] | std::size_t(chunk[at + 1]) << 8;
    id.assign(chunk.begin() + at + 2, chunk.begin() + at + 2 + length);
    at += 2 + length;
  }
  return ids;
}

// Slot A on entry a of the pack, as a state's parameter records say.
std::vector<Record> slotAOnEntryA() {
  return {{"a_cat", 2.0f, 0.2f}, {"a_type", 0.0f, 0.0f}, {"a_pack", 0.0f, 0.0f}, {"a_ir", 0.0f, 0.0f}};
}

class ReverbStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useTestLibrary();
    host = std::make_unique<TestHost>();
    ASSERT_TRUE(host->loaded()) << host->loadError();
  }
  float irOf(int slot) { return host->parameter(slotParam(slot, kSlotIr)); }
  std::unique_ptr<TestHost> host;
};

TEST_F(ReverbStateTest, SavedStateCarriesTheIdsOfTheSelectedIrs) {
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

TEST_F(ReverbStateTest, RestoredIdFindsAnEntryThatMoved) {
  ASSERT_TRUE(waitUntil([&] { return libraryScanned(*host); }));
  // Saved when c.wav stood first in its pack: the stored position now picks a.wav.
  ASSERT_TRUE(host->setChunk(chunkWith(slotAOnEntryA(), idBlock({kIdC, "", "", ""}))));
  EXPECT_TRUE(waitUntil([&] { return irOf(0) == 1.0f; })) << "A IR stays at " << irOf(0);
  EXPECT_EQ(host->paramDisplay(slotParam(0, kSlotIr)), "c");
  EXPECT_EQ(savedIds(host->chunk())->at(0), kIdC);
}

TEST_F(ReverbStateTest, IdsRestoredDuringTheScanAreResolvedAfterIt) {
  // Restored at once after creation, likely while the library is still scanned.
  const std::array<std::string, 4> ids{kIdC, "builtin:Telephone", "", "no/such/file.wav"};
  ASSERT_TRUE(host->setChunk(chunkWith(slotAOnEntryA(), idBlock(ids))));
  const auto saved = savedIds(host->chunk());
  ASSERT_TRUE(saved.has_value());
  // The worker writes the slots in order, A first: wait for the last one it resolves.
  EXPECT_TRUE(waitUntil([&] {
    return irOf(0) == 1.0f && host->paramDisplay(slotParam(1, kSlotIr)) == "Telephone";
  }));
  EXPECT_EQ(host->paramDisplay(slotParam(1, kSlotIr)), "Telephone");
  EXPECT_EQ(host->paramDisplay(slotParam(3, kSlotIr)), "Psychic Swell") << "an unknown id changes nothing";
}

TEST_F(ReverbStateTest, EmptyIdLeavesTheSlotToItsParameters) {
  ASSERT_TRUE(waitUntil([&] { return libraryScanned(*host); }));
  std::vector<Record> records = slotAOnEntryA();
  records.push_back({"c_cat", 2.0f, 0.2f});
  records.push_back({"c_ir", 0.5f, 0.5f});  // entry b
  ASSERT_TRUE(host->setChunk(chunkWith(records, idBlock({kIdC, "builtin:Neo Hall", "", "builtin:Telephone"}))));
  // The worker writes the slots in order, A first: wait for the last one it resolves.
  ASSERT_TRUE(waitUntil([&] {
    return irOf(0) == 1.0f && host->paramDisplay(slotParam(3, kSlotIr)) == "Telephone";
  }));
  EXPECT_EQ(host->paramDisplay(slotParam(1, kSlotIr)), "Neo Hall");
  EXPECT_EQ(host->paramDisplay(slotParam(2, kSlotIr)), "b") << "slot C keeps its stored position";
  EXPECT_EQ(host->paramDisplay(slotParam(3, kSlotIr)), "Telephone");
}

TEST_F(ReverbStateTest, BrokenBlockChangesNothing) {
  ASSERT_TRUE(waitUntil([&] { return libraryScanned(*host); }));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> block;
  };
  const Case cases[] = {
      {"fourth id one byte short", idBlock({kIdC, "", "", "builtin:Neo Hall"}, 1)},
      {"another magic", [] {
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
