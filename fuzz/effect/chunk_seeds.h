#pragma once
// Seeds for the state-chunk fuzz target: the states the effect saves for each
// factory program, and the layouts a host may hand back (version 1, foreign
// ids, no extra block, slot ids of other libraries, a chunk cut short).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "effect/tessary.h"
#include "fuzz/effect/chunk_check.h"
#include "irprep/slot_id_block.h"
#include "tests/reliability/chunk_bytes.h"

namespace tessary::fuzz {

using Seed = std::pair<std::string, std::vector<std::uint8_t>>;

inline std::vector<Seed> chunkSeeds(Tessary& effect) {
  std::vector<Seed> seeds;
  for (int32_t p = 0; p < effect.programCount(); ++p) {
    effect.setProgram(p);
    seeds.emplace_back("program-" + std::to_string(p), savedState(effect));
  }
  const auto image = test::parseChunk(seeds.front().second);
  if (!image) return seeds;

  test::ChunkImage variant = *image;
  variant.version = 1;
  seeds.emplace_back("version-1", test::chunkBytes(variant));

  variant = *image;
  variant.extra.reset();
  seeds.emplace_back("no-extra-block", test::chunkBytes(variant));

  variant = *image;
  variant.records.resize(3);
  variant.records.push_back({"zz_unknown", 1.0f, 0.5f});
  variant.records.push_back({std::string(255, 'i'), 2.0f, 2.0f});
  SlotIdBlock ids;
  ids.ids = {"builtin:nothing", "Reverb/Hall/Pack/x.wav", "", std::string(300, '/')};
  variant.extra = std::vector<std::uint8_t>{};
  writeSlotIdBlock(ids, *variant.extra);
  seeds.emplace_back("foreign-ids", test::chunkBytes(variant));

  variant.records.clear();
  seeds.emplace_back("header-and-ids", test::chunkBytes(variant));

  std::vector<std::uint8_t> cut = seeds.front().second;
  cut.resize(cut.size() / 2);
  seeds.emplace_back("cut-in-half", cut);
  return seeds;
}

}  // namespace tessary::fuzz
