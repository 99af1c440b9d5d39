// Writes the checked-in seeds of the LV2 fuzz targets anew:
//   fuzz_lv2_write_seeds SOURCE_FOLDER/fuzz/lv2/seeds
#include <filesystem>

#include "fuzz/effect/write_seeds.h"
#include "fuzz/lv2/lv2_seeds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SEEDS_FOLDER\n", argv[0]);
    return 2;
  }
  // One host lives through the whole run, because building the state seeds needs it.
  tessary::fuzz::Lv2FuzzHost host;
  const std::string root = argv[1];
  const std::pair<std::string, std::vector<tessary::fuzz::Seed>> targets[] = {
      {"lv2_control_port", tessary::fuzz::controlPortSeeds()},
      {"lv2_state_restore", tessary::fuzz::stateRestoreSeeds(host)}};
  for (const auto& [target, seeds] : targets) {
    std::string folder = root + "/" + target;
    std::filesystem::create_directories(folder);
    // writeSeeds takes an argument list shaped like main's, so the target's folder stands where a
    // user would type it.
    char* args[] = {argv[0], folder.data()};
    // The first nonzero result becomes the exit code, and later targets stay unwritten.
    if (const int failed = tessary::fuzz::writeSeeds(2, args, seeds)) return failed;
  }
  return 0;
}
