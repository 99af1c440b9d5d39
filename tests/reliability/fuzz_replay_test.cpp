// The fuzz targets' checks in the ordinary suite: their seeds, every finding
// kept under fuzz/<area>/regressions/<target>/, and a short run of random
// mutations of the seeds, so that the checks hold in every build, also where
// no libFuzzer is at hand.
//
// A crash a fuzzer finds becomes a file in the regressions folder of its
// target (named after what it caught); this test then replays it forever.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fuzz/effect/chunk_check.h"
#include "fuzz/effect/chunk_seeds.h"
#include "fuzz/effect/quiet_effect.h"
#include "fuzz/plugin/dispatcher_record.h"
#include "fuzz/plugin/dispatcher_script.h"
#include "fuzz/plugin/dispatcher_seeds.h"
#include "tests/reliability/fuzz_inputs.h"
#include "tests/reliability/reliability.h"

namespace tessary::test {
namespace {

TEST(FuzzReplay, StateChunks) {
  const auto effect = fuzz::quietTessary();
  const Bytes baseline = fuzz::savedState(*effect);
  Seeds inputs = fuzz::chunkSeeds(*effect);
  ASSERT_GE(inputs.size(), 6u);
  const Seeds found = regressions("effect", "apply_chunk");
  inputs.insert(inputs.end(), found.begin(), found.end());
  for (const auto& [name, bytes] : inputs)
    EXPECT_EQ(fuzz::checkChunkInput(*effect, baseline, bytes.data(), bytes.size()), "") << name;

  std::mt19937 random(2026);
  const int mutations = scaled(3000, 200);
  for (int m = 0; m < mutations; ++m) {
    const Bytes bytes = mutate(inputs, random);
    ASSERT_EQ(fuzz::checkChunkInput(*effect, baseline, bytes.data(), bytes.size()), "") << "mutation " << m;
  }
}

TEST(FuzzReplay, DispatcherScripts) {
  fuzz::QuietRecord record;
  void* data = nullptr;
  const intptr_t size = record.effect()->dispatcher(record.effect(), vst::kGetChunk, 0, 0, &data, 0.0f);
  const auto* state = static_cast<const std::uint8_t*>(data);
  Seeds inputs = fuzz::dispatcherSeeds(Bytes(state, state + size));
  const Seeds found = regressions("plugin", "dispatcher");
  inputs.insert(inputs.end(), found.begin(), found.end());
  for (const auto& [name, bytes] : inputs) {
    record.rewind();
    fuzz::DispatcherScript script(record.effect());
    EXPECT_EQ(script.run(bytes.data(), bytes.size()), "") << name;
  }

  std::mt19937 random(2027);
  const int mutations = scaled(2000, 100);
  for (int m = 0; m < mutations; ++m) {
    const Bytes bytes = mutate(inputs, random);
    record.rewind();
    fuzz::DispatcherScript script(record.effect());
    ASSERT_EQ(script.run(bytes.data(), bytes.size()), "") << "mutation " << m;
  }
}

}  // namespace
}  // namespace tessary::test
