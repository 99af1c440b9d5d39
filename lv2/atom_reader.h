#pragma once
// Reading atoms that a host, or another plug-in's output routed into ours,
// hands over, trusting no size: every event of a sequence and every property
// of an object is checked against the bytes of its container before it is
// read or stepped over. The atom headers' own helpers step by the size an
// atom claims, and a size near 2^32 wraps their step to 0, so run() would
// spin forever on one lying message.
//
// Events and properties share one shape, packed at 8-byte steps:
//
//   | 8-byte head            | LV2_Atom: size, type | body: size bytes | pad to 8 |
//   | time stamp, or         |                      |                  |          |
//   | key and context        |                      |                  |          |
//
// An item fits when its head, its atom header and its body lie within what
// remains of the container; the padding of the last item may be missing.
//
// Audio thread: reads in place; no allocation, no locks, no system calls.

#include <cstdint>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

namespace tessary::lv2 {

// Bytes from `item` to the next item when the item fits in `remaining`
// bytes, else 0. Never less than the 16 bytes of head and atom header, so a
// walk that steps by it always ends.
inline uint32_t packedItemBytes(const uint8_t* item, uint32_t remaining) {
  constexpr uint32_t kHeadBytes = 8 + sizeof(LV2_Atom);
  if (remaining < kHeadBytes) return 0;
  const auto* atom = reinterpret_cast<const LV2_Atom*>(item + 8);
  if (atom->size > remaining - kHeadBytes) return 0;
  // In 64 bits: a body of nearly 4 GB must not wrap the padded length.
  const uint64_t padded = (uint64_t{kHeadBytes} + atom->size + 7) & ~uint64_t{7};
  return padded < remaining ? static_cast<uint32_t>(padded) : remaining;
}

// Calls visit(item) for each item of the packed run of `size` bytes at
// `begin`, up to the first that does not fit.
template <typename Visit>
void forEachPackedItem(const uint8_t* begin, uint32_t size, Visit&& visit) {
  uint32_t offset = 0;
  while (const uint32_t step = packedItemBytes(begin + offset, size - offset)) {
    visit(begin + offset);
    offset += step;
  }
}

// Calls visit(event) for every event of `sequence` that lies within the
// sequence's own size; the sequence itself is taken as the host sized it.
template <typename Visit>
void forEachEvent(const LV2_Atom_Sequence& sequence, Visit&& visit) {
  if (sequence.atom.size < sizeof(LV2_Atom_Sequence_Body)) return;
  const auto* events = reinterpret_cast<const uint8_t*>(&sequence.body) + sizeof(LV2_Atom_Sequence_Body);
  forEachPackedItem(events, sequence.atom.size - static_cast<uint32_t>(sizeof(LV2_Atom_Sequence_Body)),
                    [&](const uint8_t* item) { visit(*reinterpret_cast<const LV2_Atom_Event*>(item)); });
}

// Whether `atom`, already known to lie within its container, is big enough
// to be read as an object.
inline bool holdsObject(const LV2_Atom& atom) { return atom.size >= sizeof(LV2_Atom_Object_Body); }

// The value of the first property of `object` with key `key`, or null; the
// value lies within the object. `object` must hold an object (holdsObject).
inline const LV2_Atom* objectProperty(const LV2_Atom_Object& object, LV2_URID key) {
  const LV2_Atom* found = nullptr;
  const auto* properties = reinterpret_cast<const uint8_t*>(&object.body) + sizeof(LV2_Atom_Object_Body);
  forEachPackedItem(properties, object.atom.size - static_cast<uint32_t>(sizeof(LV2_Atom_Object_Body)),
                    [&](const uint8_t* item) {
                      const auto* property = reinterpret_cast<const LV2_Atom_Property_Body*>(item);
                      if (found == nullptr && property->key == key) found = &property->value;
                    });
  return found;
}

}  // namespace tessary::lv2
