// The fuzz targets' checks in the ordinary suite: their seeds, every finding
// kept under fuzz/<area>/regressions/<target>/, and a short run of random
// mutations of the seeds, so that the checks hold in every build, also where
// no libFuzzer is at hand.
//
// A crash a fuzzer finds becomes a file in the regressions folder of its
// target (named after what it caught); this test then replays it forever.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/effect/chunk_check.h"
#include "fuzz/effect/chunk_seeds.h"
#include "fuzz/effect/quiet_effect.h"
#include "fuzz/plugin/dispatcher_record.h"
#include "fuzz/plugin/dispatcher_script.h"
#include "fuzz/plugin/dispatcher_seeds.h"
#include "tests/reliability/reliability.h"

namespace tessary::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Seeds = std::vector<std::pair<std::string, Bytes>>;

// The findings kept for one target, by file name.
Seeds regressions(const std::string& area, const std::string& target) {
  Seeds found;
  const std::filesystem::path folder =
      std::filesystem::path(TESSARY_SOURCE_DIR) / "fuzz" / area / "regressions" / target;
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
    std::ifstream in(file.path(), std::ios::binary);
    found.emplace_back(file.path().filename().string(),
                       Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  return found;
}

// Random mutations in the spirit of a fuzzer: flipped, replaced, inserted and
// removed bytes, and splices of two seeds.
Bytes mutate(const Seeds& seeds, std::mt19937& random) {
  Bytes bytes = seeds[random() % seeds.size()].second;
  const int edits = 1 + static_cast<int>(random() % 8);
  for (int e = 0; e < edits; ++e) {
    const std::size_t at = bytes.empty() ? 0 : random() % bytes.size();
    switch (random() % 5) {
      case 0:
        if (!bytes.empty()) bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        break;
      case 1:
        if (!bytes.empty()) bytes[at] = static_cast<std::uint8_t>(random());
        break;
      case 2:
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random()));
        break;
      case 3:
        if (!bytes.empty()) bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      case 4: {
        const Bytes& other = seeds[random() % seeds.size()].second;
        const std::size_t from = other.empty() ? 0 : random() % other.size();
        bytes.resize(at);
        bytes.insert(bytes.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        break;
      }
    }
  }
  return bytes;
}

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
