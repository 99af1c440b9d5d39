// State chunks between hosts and instances of Tessary.so.
#include <gtest/gtest.h>

#include <cstring>

#include "effect/parameter_layout.h"
#include "tests/host/test_host.h"

namespace {

using tessary::test::TestHost;

TEST(State, ChunkRestoresEveryParameterInAnotherInstance) {
  TestHost first;
  ASSERT_TRUE(first.loaded());
  // 37 shares no factor with 101, so the first 101 parameters each get a different value from 0.00
  // to 1.00 (index 3 gives 111 % 101 = 10, so 0.10). A record restored to a neighbouring index
  // would show up.
  for (int32_t i = 0; i < 197; ++i)
    first.setParameter(i, static_cast<float>((i * 37) % 101) / 100.0f);
  const std::vector<uint8_t> chunk = first.chunk();
  ASSERT_GE(chunk.size(), 16u);
  EXPECT_EQ(std::memcmp(chunk.data(), "MPCP", 4), 0);
  // Low bytes of two little-endian 32-bit fields: the version at offset 4 and the record count at
  // offset 8.
  EXPECT_EQ(chunk[4], 2);
  EXPECT_EQ(chunk[8], 197);

  TestHost second;
  ASSERT_TRUE(second.setChunk(chunk));
  // The wave overviews are the workers' to rewrite whenever they reshape a slot.
  for (int32_t i = 0; i < tessary::kFirstWaveParam; ++i)
    EXPECT_EQ(second.parameter(i), first.parameter(i)) << i;
  EXPECT_EQ(second.program(), 0) << "a restore does not change the program";
  // Sizes only: the wave values inside may already differ.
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
  // Changed after the save, so the buffer must be a snapshot and the restore below has a value to
  // undo.
  host.setParameter(tessary::kParamMix, 0.0f);
  EXPECT_EQ(std::memcmp(data, copy.data(), copy.size()), 0);
  EXPECT_TRUE(host.setChunk(copy));
  EXPECT_EQ(host.program(), 3);
  EXPECT_EQ(host.parameter(tessary::kParamMix), 0.4f);
  EXPECT_EQ(host.dispatch(vst::kGetChunk, 0, 0, nullptr), 0);
}

TEST(State, BadChunksAnswerZero) {
  TestHost host;
  const std::vector<uint8_t> good = host.chunk();
  // Eleven bytes is one short of the 12-byte header; forty ends 28 bytes into the records.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"eleven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 11)},
      {"wrong magic", [&] {
         auto b = good;
         b[3] = 'Q';
         return b;
       }()},
      {"cut in a record", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
  };
  for (const auto& c : cases) EXPECT_FALSE(host.setChunk(c.bytes)) << c.what;
  // A complete header announcing zero records. It is accepted at its true size of 12, so the
  // refusals around it come from the size or the pointer alone.
  uint8_t header[12] = {'M', 'P', 'C', 'P', 2, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(host.dispatch(vst::kSetChunk, 0, -1, header), 0) << "negative size";
  EXPECT_EQ(host.dispatch(vst::kSetChunk, 0, 12, header), 1) << "header only";
  EXPECT_EQ(host.dispatch(vst::kSetChunk, 0, 12, nullptr), 0);
}

}  // namespace
