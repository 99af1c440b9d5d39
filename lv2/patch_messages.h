#pragma once
// The patch messages that carry the slots' file property: reading patch:Set
// and patch:Get from the atom input, writing patch:Set to the atom output.
// Everything here runs on the audio thread: no allocation, no locks.

#include <cstdint>
#include <optional>
#include <string_view>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include "effect/parameter_layout.h"

namespace tessary::lv2 {

// The URIDs the plug-in uses, mapped once at instantiation.
struct Uris {
  LV2_URID atomBlank = 0;
  LV2_URID atomChunk = 0;
  LV2_URID atomInt = 0;
  LV2_URID atomObject = 0;
  LV2_URID atomPath = 0;
  LV2_URID atomSequence = 0;
  LV2_URID atomString = 0;
  LV2_URID atomUrid = 0;
  LV2_URID patchGet = 0;
  LV2_URID patchSet = 0;
  LV2_URID patchProperty = 0;
  LV2_URID patchValue = 0;
  LV2_URID slotFile[kSlotCount] = {};
  LV2_URID stateParameters = 0;
  LV2_URID stateSource[kSlotCount] = {};
  LV2_URID stateFileId[kSlotCount] = {};
};

// Instantiation thread: maps every URI through the host's map.
Uris mapUris(const LV2_URID_Map& map);

// The slot whose file property `property` is, or -1.
int slotOfFileProperty(const Uris& uris, LV2_URID property);

struct PatchRequest {
  enum class Kind { SetFile, GetFiles } kind = Kind::GetFiles;
  int slot = -1;          // SetFile: the slot; GetFiles: one slot, or -1 for all
  std::string_view path;  // SetFile: the path, without its terminating NUL
};

// What a message on the atom input asks of the file properties, or none for
// anything else (other properties, a value that is not a path, an object too
// short to be one). `object` must lie wholly within its container, as an
// event of forEachEvent does; nothing inside it is trusted.
// Audio thread: reads the atom in place.
std::optional<PatchRequest> readPatchRequest(const Uris& uris, const LV2_Atom_Object& object);

// Appends patch:Set of slot `slot`'s file property to the forge's sequence at
// frame 0; false when the output has no room left. Audio thread.
bool writeFileValue(LV2_Atom_Forge& forge, const Uris& uris, int slot, std::string_view path);

}  // namespace tessary::lv2
