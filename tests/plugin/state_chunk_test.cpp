// The chunk codec and programs on a small probe effect with hand-made byte fixtures.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "tests/plugin/probe_plugin.h"

namespace {

using tessary::test::ProbePlugin;

// "master" -24..6 dB, "mix" 0..100 %, "on" a toggle.
struct ChunkFixture : ::testing::Test {
  // The order of the calls fixes the indexes the tests use: master 0, mix 1, on 2. Fields left
  // alone keep the descriptor's own defaults.
  ChunkFixture() {
    mpc::ParamDescriptor master;
    master.paramId = "master";
    master.minValue = -24;
    master.maxValue = 6;
    plugin.addParameter(master);
    mpc::ParamDescriptor mix;
    mix.paramId = "mix";
    mix.maxValue = 100;
    mix.defaultValue = 35;
    plugin.addParameter(mix);
    mpc::ParamDescriptor on;
    on.paramId = "on";
    on.kind = mpc::ParamKind::Toggle;
    on.defaultValue = 1;
    plugin.addParameter(on);
  }
  // What the audio thread's next block does with a requested reset: serves it.
  void serveResetRequest() { plugin.process(nullptr, nullptr, 1, mpc::RenderMode::Unknown); }
  ProbePlugin plugin;
};

// Builds chunks byte by byte.
struct ChunkWriter {
  std::vector<uint8_t> bytes;
  // Writes the 12 byte header. The count is taken as given and never checked against the records
  // that follow, so a test can announce more than it writes.
  explicit ChunkWriter(uint32_t version, uint32_t count) {
    bytes = {'M', 'P', 'C', 'P'};
    u32(version);
    u32(count);
  }
  // Lowest byte first, whatever the machine: 0x0102 becomes 02 01 00 00. Returning the writer lets
  // calls be chained.
  ChunkWriter& u32(uint32_t v) {
    for (int s = 0; s < 32; s += 8) bytes.push_back(static_cast<uint8_t>(v >> s));
    return *this;
  }
  // Copies the bit pattern, so NaN and infinity go into the chunk unchanged.
  ChunkWriter& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
  // The version 1 record: one length byte, the id, the plain value. The length is cut to eight
  // bits, so ids here must stay within 255 characters.
  ChunkWriter& record(const std::string& id, float plain) {
    bytes.push_back(static_cast<uint8_t>(id.size()));
    bytes.insert(bytes.end(), id.begin(), id.end());
    return f32(plain);
  }
  // The version 2 record adds the normalised value behind the plain one.
  ChunkWriter& record(const std::string& id, float plain, float norm) { return record(id, plain).f32(norm); }
  // An empty block still writes its length, four zero bytes, which differs from writing no block
  // at all.
  ChunkWriter& extra(const std::vector<uint8_t>& extraBytes) {
    u32(static_cast<uint32_t>(extraBytes.size()));
    bytes.insert(bytes.end(), extraBytes.begin(), extraBytes.end());
    return *this;
  }
};

TEST_F(ChunkFixture, BuildWritesTheLayoutByteForByte) {
  plugin.setNormalisedValue(0, 0.8f);
  plugin.extraOut = {0xAA, 0xBB};
  // fmaf(0.8f, 30, -24) is a hair above 0 dB: the plain value is what the mapping gives.
  const float masterPlain = mpc::fromNormalised(plugin.parameters()[0], 0.8f);
  // The span only views the bytes, so it is copied into a vector for the comparison.
  const std::span<const uint8_t> chunk = plugin.buildChunk();
  // Untouched parameters are written with their defaults: 35 of 0..100 is 0.35 normalised, and the
  // toggle is 1 in both forms.
  const std::vector<uint8_t> expected = ChunkWriter(2, 3)
                                            .record("master", masterPlain, 0.8f)
                                            .record("mix", 35.0f, 0.35f)
                                            .record("on", 1.0f, 1.0f)
                                            .extra({0xAA, 0xBB})
                                            .bytes;
  EXPECT_EQ(std::vector<uint8_t>(chunk.begin(), chunk.end()), expected);
}

TEST_F(ChunkFixture, RoundTripRestoresEveryValueBitForBit) {
  plugin.setNormalisedValue(0, 0.123456789f);
  plugin.setNormalisedValue(1, 0.987654321f);
  plugin.setNormalisedValue(2, 0.0f);
  plugin.extraOut = {1, 2, 3};
  const std::span<const uint8_t> chunk = plugin.buildChunk();

  ProbePlugin other;
  // The receiver needs the same parameters, since records are matched by id and unknown ones are
  // skipped.
  for (const auto& d : plugin.parameters()) other.addParameter(d);
  ASSERT_TRUE(other.applyChunk(chunk.data(), chunk.size()));
  // Compared exactly, not nearly: going through the plain value alone could lose the last bits.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(other.normalisedValueOf(i), plugin.normalisedValueOf(i));
  EXPECT_EQ(other.extraIn, plugin.extraOut);
  EXPECT_TRUE(other.resetRequested());
}

TEST_F(ChunkFixture, RecordValueChoice) {
  struct Case {
    const char* what;
    std::vector<uint8_t> chunk;
    float expectedNorm;  // of "master"
  };
  // Master spans 30 dB from -24, so plain 0 is 24/30 = 0.8 and plain -12 is 12/30 = 0.4. The
  // stored normalised value counts only if it is in range and agrees with the plain one. Otherwise
  // the plain value is mapped and clamped, with NaN going to the lower end.
  const Case cases[] = {
      {"normalised matching plain restores exactly", ChunkWriter(2, 1).record("master", 0.0f, 0.8f).bytes,
       0.8f},
      {"plain decides when they disagree", ChunkWriter(2, 1).record("master", -12.0f, 0.8f).bytes, 0.4f},
      {"version 1: plain only", ChunkWriter(1, 1).record("master", -12.0f).bytes, 0.4f},
      {"normalised out of range", ChunkWriter(2, 1).record("master", -12.0f, 1.5f).bytes, 0.4f},
      {"NaN normalised", ChunkWriter(2, 1).record("master", -12.0f, NAN).bytes, 0.4f},
      {"NaN plain and NaN normalised", ChunkWriter(2, 1).record("master", NAN, NAN).bytes, 0.0f},
      {"infinite plain", ChunkWriter(2, 1).record("master", INFINITY, NAN).bytes, 1.0f},
      {"plain beyond the range", ChunkWriter(2, 1).record("master", 100.0f, 2.0f).bytes, 1.0f},
  };
  for (const Case& c : cases) {
    // No case expects 0.5, so a record that was silently ignored cannot pass.
    plugin.setNormalisedValue(0, 0.5f);
    ASSERT_TRUE(plugin.applyChunk(c.chunk.data(), c.chunk.size())) << c.what;
    EXPECT_FLOAT_EQ(plugin.normalisedValueOf(0), c.expectedNorm) << c.what;
  }
}

TEST_F(ChunkFixture, RecordsMatchByIdInAnyOrder) {
  const auto forward = ChunkWriter(2, 2).record("master", -12, 0.4f).record("mix", 50, 0.5f).bytes;
  // The leading record names no parameter here; it has to be stepped over by its own length for
  // the next two to be found.
  const auto backward =
      ChunkWriter(2, 3).record("unknown", 1, 1).record("mix", 50, 0.5f).record("master", -12, 0.4f).bytes;
  for (const auto& chunk : {forward, backward}) {
    plugin.setNormalisedValue(0, 0.0f);
    plugin.setNormalisedValue(1, 0.0f);
    // The toggle defaults to 1, so 0 shows that a missing record does not bring the default back
    // either.
    plugin.setNormalisedValue(2, 0.0f);
    ASSERT_TRUE(plugin.applyChunk(chunk.data(), chunk.size()));
    EXPECT_EQ(plugin.normalisedValueOf(0), 0.4f);
    EXPECT_EQ(plugin.normalisedValueOf(1), 0.5f);
    EXPECT_EQ(plugin.normalisedValueOf(2), 0.0f) << "unnamed parameters keep their values";
  }
}

TEST_F(ChunkFixture, RejectsWhatCannotBeRead) {
  // 39 bytes: the header of 12, then 1 + 6 + 8 = 15 for master and 1 + 3 + 8 = 12 for mix. The
  // cuts below are counted from this.
  const auto good = ChunkWriter(2, 2).record("master", -12, 0.4f).record("mix", 50, 0.5f).bytes;
  auto badMagic = good;
  badMagic[0] = 'X';
  struct Case {
    const char* what;
    std::vector<uint8_t> chunk;
    // Records take effect as they are read, so a chunk that breaks later is refused but leaves the
    // earlier values in place. There is no rollback.
    bool firstApplied;
  };
  // 11 bytes is one short of a header, and 12 + 15 + 1 keeps just the length byte of mix. In the
  // last case the low byte of 0xFF announces an id of 255 bytes with only three behind it.
  const Case cases[] = {
      {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 11), false},
      {"wrong magic", badMagic, false},
      {"last record cut in half", std::vector<uint8_t>(good.begin(), good.end() - 3), true},
      {"last record without its id", std::vector<uint8_t>(good.begin(), good.begin() + 12 + 15 + 1), true},
      {"count beyond the records", ChunkWriter(2, 0xFFFFFFFF).record("master", -12, 0.4f).bytes, true},
      {"id length past the end", ChunkWriter(2, 1).u32(0xFF).bytes, false},
  };
  for (const Case& c : cases) {
    plugin.setNormalisedValue(0, 0.9f);
    // Serves any reset still pending, so the check below can only see one asked for by this chunk.
    serveResetRequest();
    EXPECT_FALSE(plugin.applyChunk(c.chunk.data(), c.chunk.size())) << c.what;
    EXPECT_EQ(plugin.normalisedValueOf(0), c.firstApplied ? 0.4f : 0.9f) << c.what;
    // A refused chunk asks for no reset, even if its first record was applied.
    EXPECT_FALSE(plugin.resetRequested()) << c.what;
  }
  // A null pointer is refused whatever size comes with it.
  EXPECT_FALSE(plugin.applyChunk(nullptr, 100));
  EXPECT_EQ(plugin.extraReads, 0);
}

TEST_F(ChunkFixture, ExtraBlockReachesTheEffectOnlyWhole) {
  struct Case {
    const char* what;
    std::vector<uint8_t> chunk;
    int reads;
  };
  // Twelve bytes and no records. The cases append to copies, so this one stays as it is.
  const auto base = ChunkWriter(2, 0);
  const Case cases[] = {
      {"header only, N = 0", base.bytes, 0},
      {"zero-length extra", ChunkWriter(base).extra({}).bytes, 0},
      {"complete extra", ChunkWriter(base).extra({9, 8, 7}).bytes, 1},
      {"extra longer than the chunk",
       [] {
         auto w = ChunkWriter(2, 0);
         // Announces five bytes and delivers four. u32() may move the vector, but it runs before
         // end() is evaluated, as C++17 orders the object expression ahead of the arguments, so
         // the iterator is good.
         w.u32(5).bytes.insert(w.bytes.end(), {1, 2, 3, 4});
         return w.bytes;
       }(),
       0},
      {"huge extra length", ChunkWriter(base).u32(0xFFFFFFFF).u32(0).bytes, 0},
      {"three stray bytes after the records",
       [] {
         auto w = ChunkWriter(2, 0);
         // Three bytes are too few for a length field, so they are passed over and do not make the
         // chunk fail.
         w.bytes.insert(w.bytes.end(), {1, 2, 3});
         return w.bytes;
       }(),
       0},
  };
  // A broken extra block does not spoil the parameters: every case succeeds and asks for a reset,
  // and only the handover to the effect is left out.
  for (const Case& c : cases) {
    plugin.extraReads = 0;
    serveResetRequest();
    EXPECT_TRUE(plugin.applyChunk(c.chunk.data(), c.chunk.size())) << c.what;
    EXPECT_EQ(plugin.extraReads, c.reads) << c.what;
    EXPECT_TRUE(plugin.resetRequested()) << c.what;
  }
  // Still the bytes of the one complete case, so the broken ones after it wrote nothing.
  EXPECT_EQ(plugin.extraIn, (std::vector<uint8_t>{9, 8, 7}));
}

TEST_F(ChunkFixture, LongIdsAreCutTo255Bytes) {
  mpc::ParamDescriptor longId;
  longId.paramId = std::string(300, 'q');
  plugin.addParameter(longId);
  const std::span<const uint8_t> chunk = plugin.buildChunk();
  // The fourth record starts after the three short ones.
  const std::size_t start = 12 + (1 + 6 + 8) + (1 + 3 + 8) + (1 + 2 + 8);
  ASSERT_GT(chunk.size(), start);
  EXPECT_EQ(chunk[start], 255);
  // Set after the chunk was built, so a match by the cut id would show as a return to the older
  // value.
  plugin.setNormalisedValue(3, 0.7f);
  ASSERT_TRUE(plugin.applyChunk(chunk.data(), chunk.size()));
  EXPECT_EQ(plugin.normalisedValueOf(3), 0.7f) << "a cut id matches no parameter";
}

TEST_F(ChunkFixture, AppliedValuesReachParameterChanged) {
  const auto chunk = ChunkWriter(2, 1).record("mix", 50, 0.5f).bytes;
  // Drops earlier reports, so that the single one expected below comes from the chunk.
  plugin.changes.clear();
  ASSERT_TRUE(plugin.applyChunk(chunk.data(), chunk.size()));
  ASSERT_EQ(plugin.changes.size(), 1u);
  EXPECT_EQ(plugin.changes[0].index, 1);
  // The effect is told the plain value, 50, not the normalised 0.5.
  EXPECT_FLOAT_EQ(plugin.changes[0].plain, 50.0f);
}

TEST_F(ChunkFixture, Programs) {
  // Programs hold plain values in parameter order. This one has none for the toggle.
  plugin.addProgram("First", {-12.0f, NAN});
  // The fourth value has no parameter to go to and must be ignored.
  plugin.addProgram("Second", {6.0f, 100.0f, 0.0f, 99.0f});
  plugin.setProgram(0);
  EXPECT_EQ(plugin.currentProgram(), 0);
  EXPECT_FLOAT_EQ(plugin.normalisedValueOf(0), 0.4f);
  EXPECT_EQ(plugin.normalisedValueOf(1), 0.0f) << "a NaN in a program stores the lower end";
  EXPECT_EQ(plugin.normalisedValueOf(2), 1.0f) << "a short program leaves the rest alone";
  EXPECT_TRUE(plugin.resetRequested());
  serveResetRequest();

  plugin.setProgram(1);
  EXPECT_EQ(plugin.currentProgram(), 1);
  EXPECT_EQ(plugin.normalisedValueOf(2), 0.0f);
  EXPECT_TRUE(plugin.resetRequested());
  serveResetRequest();

  // Indexes on either side of the two programs change nothing: the current one stays and no reset
  // is asked for.
  for (int32_t bad : {-1, 2, 100}) {
    plugin.setProgram(bad);
    EXPECT_EQ(plugin.currentProgram(), 1);
    EXPECT_FALSE(plugin.resetRequested());
  }
  EXPECT_STREQ(plugin.programName(1), "Second");
  EXPECT_EQ(plugin.programName(2), nullptr);
}

}  // namespace
