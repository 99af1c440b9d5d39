/*
 * Builds the starting inputs in memory as pairs of a name and bytes. Control-port events are put
 * together from atoms numbered by fixedUrid, so they need no host. Stored states begin with one
 * real save by the host, and the altered seeds edit their own copies of it before encoding.
 */
#pragma once
// The seeds of the two LV2 fuzz targets, named after what they hold. They
// are checked in under seeds/<target>; fuzz_lv2_write_seeds writes them anew
// after the inputs' layout changed.

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/lv2/state_restore_check.h"
#include "tests/lv2/atom_bytes.h"
#include "tests/reliability/chunk_bytes.h"

namespace tessary::fuzz {

using Seed = std::pair<std::string, std::vector<uint8_t>>;

// The braces fill PatchUrids by position with numbers of one type, so a swapped pair would still
// compile and name the wrong URI. `slot` must be 0..3, the entries fixedUris lists.
inline test::PatchUrids fixedPatchUrids(int slot = 0) {
  return {fixedUrid(LV2_ATOM__Object), fixedUrid(LV2_ATOM__URID),          fixedUrid(LV2_ATOM__Path),
          fixedUrid(LV2_PATCH__Set),   fixedUrid(LV2_PATCH__Get),          fixedUrid(LV2_PATCH__property),
          fixedUrid(LV2_PATCH__value), fixedUrid(lv2::kSlotFileUris[slot])};
}

// Events of the control port: well-formed messages and ones whose sizes lie.
inline std::vector<Seed> controlPortSeeds() {
  const test::PatchUrids u = fixedPatchUrids(1);
  const std::string path = "/no/such/folder/hall.wav";
  // Counts the terminating null: the path has 24 characters, so 25.
  const auto pathSize = static_cast<uint32_t>(path.size() + 1);
  const uint32_t setSize = test::kSetBytesBeforePath + pathSize;
  std::vector<Seed> seeds;
  const auto add = [&](std::string name, const test::AtomBytes& events) {
    seeds.emplace_back(std::move(name), events.bytes);
  };
  add("set", test::objectEvent(u, test::patchSetBody(u, path, pathSize), setSize));
  test::AtomBytes get;
  get.u32(0).u32(u.patchGet);
  add("get-all", test::objectEvent(u, get, 8));
  // `get` grows here and stays so: the second event of set-then-get names the slot too.
  get.property(u.property, 4, u.urid).u32(u.slotFile).pad();
  add("get-slot", test::objectEvent(u, get, 24));
  // The first property's value really takes 4 bytes. Near 2^32 a size wraps once a header is added
  // in 32 bits: 0xFFFFFFF0 + 16 = 0. Names carry the size in decimal, so 0x100 gives
  // first-property-size-256.
  for (const uint32_t lie : {0xFFFFFFF0u, 0xFFFFFFF8u, 0x100u, 0x7FFFFFFFu}) {
    test::AtomBytes body;
    body.u32(0).u32(u.patchSet).property(u.property, lie, u.urid).u32(u.slotFile).pad();
    body.property(u.value, pathSize, u.path).text(path).u32(0);
    add("first-property-size-" + std::to_string(lie), test::objectEvent(u, body, setSize));
  }
  // The value claims 26 bytes where the object's size leaves room for 25.
  add("value-past-object", test::objectEvent(u, test::patchSetBody(u, path, pathSize + 1), setSize));
  add("object-past-sequence", test::objectEvent(u, test::patchSetBody(u, path, pathSize), 0xFFFFFFF0u));
  // The outer size is true, so a reader that checks only the outermost object still meets the
  // false size inside the nested one.
  test::AtomBytes nested;
  nested.u32(0).u32(u.patchSet).property(u.property, 4, u.urid).u32(u.slotFile).pad();
  nested.property(u.value, 24, u.object).u32(0).u32(0).property(u.property, 0xFFFFFFF0u, u.path);
  add("nested-object-lies", test::objectEvent(u, nested, static_cast<uint32_t>(nested.bytes.size())));
  test::AtomBytes two = test::objectEvent(u, test::patchSetBody(u, path, pathSize), setSize);
  two.append(test::objectEvent(u, get, 24));
  add("set-then-get", two);
  return seeds;
}

// Stored states: what the plug-in saves, files of every kind, values past
// their ranges, the wrong types, and path mappings that fail. Files are named
// relative to the host's project folder, never by a path of the machine that
// wrote the seeds.
inline std::vector<Seed> stateRestoreSeeds(Lv2FuzzHost& host) {
  std::vector<Seed> seeds;
  // PathMapping's values fill 0..3, so 4 is a free bit beside them: Project with it is 1 | 4 = 5.
  constexpr uint8_t kProjectRoundTrip = 4;
  bool saved = false;
  const StoredState plain = host.save(PathMapping::Project, saved);
  const auto key = [&](const std::string& uri) { return host.map(uri); };
  const auto add = [&](std::string name, uint8_t mapping, const StoredState& state) {
    seeds.emplace_back(std::move(name), encodeStateInput(host, mapping, state));
  };
  // Slots past the end of `files` keep what the save stored: a single name changes slot 0 alone.
  const auto withFiles = [&](std::vector<std::string> files) {
    StoredState state = plain;
    for (int s = 0; s < kSlotCount && s < static_cast<int>(files.size()); ++s) {
      const int32_t fileSource = 12;
      const auto* source = reinterpret_cast<const uint8_t*>(&fileSource);
      state[key(lv2::kStateSourceUris[s])] = {key(LV2_ATOM__Int), LV2_STATE_IS_POD,
                                              std::vector<uint8_t>(source, source + sizeof fileSource)};
      const std::string& f = files[static_cast<std::size_t>(s)];
      std::vector<uint8_t> bytes(f.begin(), f.end());
      // An LV2 path value includes its terminating null, which the string's iterators leave out.
      bytes.push_back(0);
      state[key(lv2::kSlotFileUris[s])] = {key(LV2_ATOM__Path), LV2_STATE_IS_POD, bytes};
    }
    return state;
  };

  add("as-saved", static_cast<uint8_t>(PathMapping::Project) | kProjectRoundTrip, plain);
  add("file-in-project", static_cast<uint8_t>(PathMapping::Project) | kProjectRoundTrip,
      withFiles({"ir.wav"}));
  add("refused-files", static_cast<uint8_t>(PathMapping::Project) | kProjectRoundTrip,
      withFiles({"missing.wav", "fifo.wav", "dir.wav", "loop.wav"}));
  add("refused-files-2", static_cast<uint8_t>(PathMapping::Project) | kProjectRoundTrip,
      withFiles({"/dev/zero", "empty.wav", "notes.wav", std::string(5000, 'x')}));
  add("absolute-path-fails", static_cast<uint8_t>(PathMapping::AbsoluteFails), withFiles({"ir.wav"}));
  add("both-paths-fail", static_cast<uint8_t>(PathMapping::BothFail), withFiles({"ir.wav"}));

  // A selection position past the last item of its list, and values no
  // parameter can hold.
  StoredState outOfRange = plain;
  // A reference into the map, so the assignment below changes outOfRange itself and leaves `plain`
  // for the next seed.
  auto& chunk = outOfRange[key(lv2::kStateParametersUri)].bytes;
  if (auto image = test::parseChunk(chunk)) {
    for (test::ChunkRecord& record : image->records) {
      // Past the largest 64-bit integer, about 9.2e18, so no usual index type can hold it.
      if (record.id == "c_type") record.plain = record.normalised = 6.27e20f;
      if (record.id == "master") record.plain = record.normalised = std::numeric_limits<float>::quiet_NaN();
      if (record.id == "a_pitch") record.plain = record.normalised = -std::numeric_limits<float>::infinity();
    }
    image->extra.reset();
    chunk = test::chunkBytes(*image);
  }
  add("out-of-range", static_cast<uint8_t>(PathMapping::None), outOfRange);

  StoredState wrongTypes = plain;
  // Only the type changes here; the bytes stay as saved. The entries below are also misshapen: 3
  // bytes for a source that withFiles writes as 4, and text without a terminating null.
  wrongTypes[key(lv2::kStateParametersUri)].type = key(LV2_ATOM__String);
  wrongTypes[key(lv2::kStateSourceUris[0])] = {key(LV2_ATOM__Path), 0, {1, 2, 3}};
  wrongTypes[key(lv2::kSlotFileUris[1])] = {key(LV2_ATOM__Int), 0, {'i', 'r'}};
  wrongTypes[key(lv2::kStateFileIdUris[2])] = {key(LV2_ATOM__String), 0, {'x', 'y'}};
  add("wrong-types", static_cast<uint8_t>(PathMapping::None), wrongTypes);
  return seeds;
}

}  // namespace tessary::fuzz
