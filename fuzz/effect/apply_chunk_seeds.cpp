// Seed generator of the state-chunk fuzz target: apply_chunk_seeds CORPUS_FOLDER.
#include "fuzz/effect/chunk_seeds.h"
#include "fuzz/effect/quiet_effect.h"
#include "fuzz/effect/write_seeds.h"

int main(int argc, char** argv) {
  const auto effect = tessary::fuzz::quietTessary();
  return tessary::fuzz::writeSeeds(argc, argv, tessary::fuzz::chunkSeeds(*effect));
}
