#pragma once
// What the moved-project test and the program it restores in share: the
// settings both instances play, and an LV2 state kept in a file between
// processes (the library folder is fixed once per process, so a library
// that moved is only seen by a fresh one).

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/lv2/lv2_fixture.h"

namespace tessary::test {

// Slots A and B each play a chosen file, alone on the pad's blend, wet only.
inline void playSlotFiles(Lv2Host& host) {
  host.setControl("a_source", 12.0f);
  host.setControl("b_source", 12.0f);
  host.setControl("c_on", 0.0f);
  host.setControl("d_on", 0.0f);
  host.setControl("mix", 100.0f);
}

inline StereoBuffer movedProjectSignal() { return faceTestSignal(8192); }

// Lengths before every string and byte run; the file lives only as long as the test.
inline bool writeState(const std::string& path, const Lv2State& state) {
  std::ofstream out(path, std::ios::binary);
  const auto put = [&](const void* data, uint32_t size) {
    out.write(reinterpret_cast<const char*>(&size), sizeof size);
    out.write(static_cast<const char*>(data), size);
  };
  for (const auto& [key, value] : state) {
    put(key.data(), static_cast<uint32_t>(key.size()));
    put(value.type.data(), static_cast<uint32_t>(value.type.size()));
    put(value.bytes.data(), static_cast<uint32_t>(value.bytes.size()));
    put(&value.flags, sizeof value.flags);
  }
  return static_cast<bool>(out);
}

inline bool readState(const std::string& path, Lv2State& state) {
  std::ifstream in(path, std::ios::binary);
  const auto take = [&](std::vector<uint8_t>& bytes) {
    uint32_t size = 0;
    if (!in.read(reinterpret_cast<char*>(&size), sizeof size)) return false;
    bytes.resize(size);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()), size));
  };
  std::vector<uint8_t> key, type, bytes, flags;
  while (take(key)) {
    if (!take(type) || !take(bytes) || !take(flags) || flags.size() != sizeof(uint32_t)) return false;
    Lv2StateValue& value = state[std::string(key.begin(), key.end())];
    value.type.assign(type.begin(), type.end());
    value.bytes = bytes;
    std::memcpy(&value.flags, flags.data(), sizeof value.flags);
  }
  return in.eof();
}

}  // namespace tessary::test
