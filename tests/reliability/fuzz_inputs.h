#pragma once
// What the fuzz replays share: the findings kept for a target, its checked-in
// seeds, and random mutations of seeds in the spirit of a fuzzer.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tessary::test {

using Bytes = std::vector<std::uint8_t>;
using Seeds = std::vector<std::pair<std::string, Bytes>>;

// Every file of `folder` (relative to the source tree), by file name; none
// when there is no such folder.
inline Seeds filesUnder(const std::string& folder) {
  Seeds found;
  std::error_code error;
  for (const auto& file :
       std::filesystem::directory_iterator(std::filesystem::path(TESSARY_SOURCE_DIR) / folder, error)) {
    std::ifstream in(file.path(), std::ios::binary);
    found.emplace_back(file.path().filename().string(),
                       Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  return found;
}

// The findings kept for one target.
inline Seeds regressions(const std::string& area, const std::string& target) {
  return filesUnder("fuzz/" + area + "/regressions/" + target);
}

// Random mutations in the spirit of a fuzzer: flipped, replaced, inserted and
// removed bytes, and splices of two seeds.
inline Bytes mutate(const Seeds& seeds, std::mt19937& random) {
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

}  // namespace tessary::test
