/*
 * Translates between LV2 patch messages and the slots' files. The table mapUris fills must exist
 * first, since the reader compares URIDs with it and the writer puts them in its output. Reading
 * narrows an atom step by step to a slot and a path; writing goes from slot and path back to a
 * patch:Set. No state is kept here between calls.
 */
#include "lv2/patch_messages.h"

#include <lv2/patch/patch.h>

#include "lv2/atom_reader.h"
#include "lv2/uris.h"

namespace tessary::lv2 {

Uris mapUris(const LV2_URID_Map& map) {
  const auto id = [&](const char* uri) { return map.map(map.handle, uri); };
  Uris uris;
  uris.atomBlank = id(LV2_ATOM__Blank);
  uris.atomChunk = id(LV2_ATOM__Chunk);
  uris.atomInt = id(LV2_ATOM__Int);
  uris.atomObject = id(LV2_ATOM__Object);
  uris.atomPath = id(LV2_ATOM__Path);
  uris.atomSequence = id(LV2_ATOM__Sequence);
  uris.atomString = id(LV2_ATOM__String);
  uris.atomUrid = id(LV2_ATOM__URID);
  uris.patchGet = id(LV2_PATCH__Get);
  uris.patchSet = id(LV2_PATCH__Set);
  uris.patchProperty = id(LV2_PATCH__property);
  uris.patchValue = id(LV2_PATCH__value);
  uris.stateParameters = id(kStateParametersUri);
  for (int s = 0; s < kSlotCount; ++s) {
    uris.slotFile[s] = id(kSlotFileUris[s]);
    uris.stateSource[s] = id(kStateSourceUris[s]);
    uris.stateFileId[s] = id(kStateFileIdUris[s]);
  }
  return uris;
}

int slotOfFileProperty(const Uris& uris, LV2_URID property) {
  // Zero is no valid URID, and readPatchRequest passes it for a missing or malformed property, so
  // it must not match a table entry that is itself zero.
  for (int s = 0; s < kSlotCount; ++s)
    if (property != 0 && uris.slotFile[s] == property) return s;
  return -1;
}

std::optional<PatchRequest> readPatchRequest(const Uris& uris, const LV2_Atom_Object& object) {
  // Has to come first: the property lookups and the type tests below read inside the object.
  if (!holdsObject(object.atom)) return std::nullopt;
  const LV2_Atom* property = objectProperty(object, uris.patchProperty);
  const LV2_Atom* value = objectProperty(object, uris.patchValue);
  const auto propertyUrid = [&]() -> LV2_URID {
    if (property == nullptr || property->type != uris.atomUrid || property->size < sizeof(LV2_URID)) return 0;
    return reinterpret_cast<const LV2_Atom_URID*>(property)->body;
  };

  if (object.body.otype == uris.patchGet) {
    // A Get without a property asks for everything.
    if (property == nullptr) return PatchRequest{PatchRequest::Kind::GetFiles, -1, {}};
    // A property that is present but malformed becomes 0 and the message is ignored; it does not
    // widen into a request for every slot.
    const int slot = slotOfFileProperty(uris, propertyUrid());
    if (slot < 0) return std::nullopt;
    return PatchRequest{PatchRequest::Kind::GetFiles, slot, {}};
  }
  if (object.body.otype != uris.patchSet) return std::nullopt;
  const int slot = slotOfFileProperty(uris, propertyUrid());
  if (slot < 0 || value == nullptr) return std::nullopt;
  // Hosts send paths as atom:Path; a plain string is taken the same way.
  if (value->type != uris.atomPath && value->type != uris.atomString) return std::nullopt;
  const char* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
  // The scan stops at the atom's size, so a body without a NUL is not overrun. A 7-byte body
  // holding "/a.wav" and its NUL gives length 6.
  std::size_t length = 0;
  while (length < value->size && text[length] != '\0') ++length;
  // The view points into the atom, so it lasts only as long as the host's buffer does.
  return PatchRequest{PatchRequest::Kind::SetFile, slot, std::string_view(text, length)};
}

bool writeFileValue(LV2_Atom_Forge& forge, const Uris& uris, int slot, std::string_view path) {
  LV2_Atom_Forge_Frame frame;
  // Each event in a sequence starts with its time stamp, so this precedes the object.
  if (lv2_atom_forge_frame_time(&forge, 0) == 0) return false;
  if (lv2_atom_forge_object(&forge, &frame, 0, uris.patchSet) == 0) return false;
  lv2_atom_forge_key(&forge, uris.patchProperty);
  lv2_atom_forge_urid(&forge, uris.slotFile[slot]);
  lv2_atom_forge_key(&forge, uris.patchValue);
  // The forge adds the terminating NUL and counts it: a 6-byte path makes a 7-byte body.
  const LV2_Atom_Forge_Ref written =
      lv2_atom_forge_path(&forge, path.data(), static_cast<uint32_t>(path.size()));
  lv2_atom_forge_pop(&forge, &frame);
  return written != 0;
}

}  // namespace tessary::lv2
