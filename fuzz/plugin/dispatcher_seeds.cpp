// Seed generator of the dispatcher fuzz target: dispatcher_seeds CORPUS_FOLDER.
#include "fuzz/plugin/dispatcher_seeds.h"
#include "fuzz/effect/write_seeds.h"
#include "fuzz/plugin/dispatcher_record.h"

int main(int argc, char** argv) {
  tessary::fuzz::QuietRecord record;
  void* data = nullptr;
  // The dispatcher stores the chunk's address in data and returns its length, so the restore seed
  // carries a state the effect itself saved.
  const intptr_t size = record.effect()->dispatcher(record.effect(), vst::kGetChunk, 0, 0, &data, 0.0f);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return tessary::fuzz::writeSeeds(
      argc, argv, tessary::fuzz::dispatcherSeeds(std::vector<std::uint8_t>(bytes, bytes + size)));
}
