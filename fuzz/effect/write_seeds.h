#pragma once
// The body of a seed generator: writes each seed as a file into the corpus
// folder named on the command line, as the fuzz runner expects.

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace tessary::fuzz {

inline int writeSeeds(int argc, char** argv,
                      const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& seeds) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(std::string(argv[1]) + "/seed-" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write seed %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace tessary::fuzz
