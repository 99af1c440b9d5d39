#pragma once
// One input of the state-restore fuzz target: the values a host hands back
// to restore, under any key, type, size and flags, with a path mapping that
// may fail. Whatever they hold, the restore leaves every parameter in 0..1,
// the state saved then names only files a slot plays, and restoring that
// state saves it again byte for byte: save, restore, save is a fixed point.
//
// Input: one byte of path mapping, then records until the input ends:
//   u8 key | u8 type | u8 flags | u16 size, little-endian | size bytes (cut at the end)
// key and type pick from kStateKeys and kStateTypes (modulo their counts);
// a later record for a key replaces an earlier one. The mapping byte: bits
// 0-1 the mapping of the first restore (PathMapping), bit 2 whether the
// round trip maps paths to the project folder.
//
// Returns a description of the first fault found, empty when there is none.
// Shared by the libFuzzer target and the suite's replay.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/lv2/lv2_fuzz_host.h"
#include "tests/reliability/chunk_bytes.h"

namespace tessary::fuzz {

// Every key the plug-in saves, and one it never does.
inline const std::vector<std::string>& stateKeys() {
  static const std::vector<std::string> keys = {
      lv2::kStateParametersUri, lv2::kStateSourceUris[0], lv2::kStateSourceUris[1], lv2::kStateSourceUris[2],
      lv2::kStateSourceUris[3], lv2::kSlotFileUris[0],    lv2::kSlotFileUris[1],    lv2::kSlotFileUris[2],
      lv2::kSlotFileUris[3],    lv2::kStateFileIdUris[0], lv2::kStateFileIdUris[1], lv2::kStateFileIdUris[2],
      lv2::kStateFileIdUris[3], "urn:example:not-ours"};
  return keys;
}

inline const std::vector<std::string>& stateTypes() {
  static const std::vector<std::string> types = {LV2_ATOM__Chunk,   LV2_ATOM__Int,  LV2_ATOM__Path,
                                                 LV2_ATOM__String,  LV2_ATOM__URID, LV2_ATOM__Sequence,
                                                 "urn:example:type"};
  return types;
}

struct StateInput {
  PathMapping firstMapping = PathMapping::None;
  PathMapping roundTripMapping = PathMapping::None;
  StoredState state;
};

inline StateInput decodeStateInput(Lv2FuzzHost& host, const uint8_t* data, std::size_t size) {
  StateInput input;
  if (size == 0) return input;
  input.firstMapping = static_cast<PathMapping>(data[0] % static_cast<uint8_t>(PathMapping::Count));
  input.roundTripMapping = (data[0] & 4) != 0 ? PathMapping::Project : PathMapping::None;
  std::size_t at = 1;
  while (size - at >= 5) {
    const std::string& key = stateKeys()[data[at] % stateKeys().size()];
    StoredValue value;
    value.type = host.map(stateTypes()[data[at + 1] % stateTypes().size()]);
    value.flags = data[at + 2];
    const std::size_t length = std::min<std::size_t>(data[at + 3] | data[at + 4] << 8, size - at - 5);
    value.bytes.assign(data + at + 5, data + at + 5 + length);
    input.state[host.map(key)] = std::move(value);
    at += 5 + length;
  }
  return input;
}

inline std::vector<uint8_t> encodeStateInput(Lv2FuzzHost& host, uint8_t mapping, const StoredState& state) {
  std::vector<uint8_t> out{mapping};
  const auto indexOf = [&](const std::vector<std::string>& list, LV2_URID id) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (host.map(list[i]) == id) return static_cast<uint8_t>(i);
    return static_cast<uint8_t>(list.size() - 1);
  };
  for (const auto& [key, value] : state) {
    const std::size_t length = std::min<std::size_t>(value.bytes.size(), 0xFFFF);
    out.push_back(indexOf(stateKeys(), key));
    out.push_back(indexOf(stateTypes(), value.type));
    out.push_back(static_cast<uint8_t>(value.flags));
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.insert(out.end(), value.bytes.begin(), value.bytes.begin() + static_cast<std::ptrdiff_t>(length));
  }
  return out;
}

inline std::string bitsOf(float value) {
  char text[48];
  std::snprintf(text, sizeof text, "%g (0x%08X)", static_cast<double>(value), std::bit_cast<uint32_t>(value));
  return text;
}

// For a parameters chunk, the first record that differs between two saves.
inline std::string whatChanged(const StoredValue& before, const StoredValue& after) {
  const auto a = test::parseChunk(before.bytes), b = test::parseChunk(after.bytes);
  if (!a || !b) return {};
  for (std::size_t i = 0; i < a->records.size() && i < b->records.size(); ++i) {
    const test::ChunkRecord &x = a->records[i], &y = b->records[i];
    if (x.id != y.id || std::memcmp(&x.normalised, &y.normalised, sizeof x.normalised) != 0)
      return ": " + x.id + " " + bitsOf(x.normalised) + " then " + bitsOf(y.normalised);
  }
  return a->extra != b->extra ? ": the slot ids" : "";
}

inline std::string checkStateInput(Lv2FuzzHost& host, const uint8_t* data, std::size_t size) {
  const StateInput input = decodeStateInput(host, data, size);
  host.restore(input.state, input.firstMapping);

  Tessary& effect = host.instance().effect();
  for (int32_t i = 0; i < effect.parameterCount(); ++i) {
    const float v = effect.normalisedValueOf(i);
    if (!(v >= 0.0f && v <= 1.0f)) return "parameter " + std::to_string(i) + " holds " + std::to_string(v);
    if (!std::isfinite(effect.plainValueOf(i))) return "parameter " + std::to_string(i) + " is not finite";
  }

  bool saved = false;
  const StoredState first = host.save(input.roundTripMapping, saved);
  if (!saved) return "the state does not save";
  for (int s = 0; s < kSlotCount; ++s) {
    const auto found = first.find(host.map(lv2::kSlotFileUris[s]));
    if (found == first.end()) continue;
    const auto& bytes = found->second.bytes;
    std::string path(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t{0}));
    if (input.roundTripMapping == PathMapping::Project && (path.empty() || path[0] != '/'))
      path = host.projectFolder() + "/" + path;
    if (const char* refusal = lv2::fileRefusal(path))
      return "slot " + std::to_string(s) + " saves a file it refuses (" + refusal + ")";
  }
  if (!host.restore(first, input.roundTripMapping)) return "the saved state does not restore";
  const StoredState second = host.save(input.roundTripMapping, saved);
  if (!saved) return "the restored state does not save";
  for (const auto& [key, value] : first) {
    const auto again = second.find(key);
    if (again == second.end()) return "key " + host.uri(key) + " is lost on a restore";
    if (!(again->second == value))
      return "key " + host.uri(key) + " changes on a restore" + whatChanged(value, again->second);
  }
  if (second.size() != first.size()) return "a restore adds keys to the saved state";
  return {};
}

}  // namespace tessary::fuzz
