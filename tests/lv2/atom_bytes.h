#pragma once
// Atoms written by hand, byte by byte, so that a test or a seed can make
// every size lie: events of a sequence and the properties of an object.
//
//   AtomBytes event;
//   event.eventHead(objectSize, uris.object);          // time stamp and atom header
//   event.u32(0).u32(uris.patchSet);                   // the object's id and type
//   event.property(uris.patchProperty, 4, uris.urid).u32(slotFile).pad();

#include <cstdint>
#include <string_view>
#include <vector>

namespace tessary::test {

struct AtomBytes {
  std::vector<uint8_t> bytes;

  AtomBytes& u32(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  AtomBytes& text(std::string_view value) {
    bytes.insert(bytes.end(), value.begin(), value.end());
    return *this;
  }
  // Zeros up to the next multiple of 8 bytes.
  AtomBytes& pad() {
    while (bytes.size() % 8 != 0) bytes.push_back(0);
    return *this;
  }
  AtomBytes& append(const AtomBytes& other) {
    bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
    return *this;
  }
  // An event's time stamp (frame 0) and its atom header.
  AtomBytes& eventHead(uint32_t size, uint32_t type) { return u32(0).u32(0).u32(size).u32(type); }
  // A property's key and context, and its value's atom header.
  AtomBytes& property(uint32_t key, uint32_t size, uint32_t type) {
    return u32(key).u32(0).u32(size).u32(type);
  }
};

// The URIDs a hand-written patch message names.
struct PatchUrids {
  uint32_t object, urid, path, patchSet, patchGet, property, value, slotFile;
};

// Bytes a patch:Set needs before its value's body: object body, the property
// with its URID, the value's key and atom header.
inline constexpr uint32_t kSetBytesBeforePath = 8 + 16 + 8 + 16;

// The body of a patch:Set of `slotFile` to `path` (with its NUL): the object's
// id and type, then its two properties; the value's size may lie.
inline AtomBytes patchSetBody(const PatchUrids& u, std::string_view path, uint32_t valueSize) {
  AtomBytes body;
  body.u32(0).u32(u.patchSet);
  body.property(u.property, 4, u.urid).u32(u.slotFile).pad();
  body.property(u.value, valueSize, u.path).text(path).text(std::string_view("\0", 1));
  return body;
}

// An event holding `body` as an object of `objectSize` bytes, padded.
inline AtomBytes objectEvent(const PatchUrids& u, const AtomBytes& body, uint32_t objectSize) {
  AtomBytes event;
  event.eventHead(objectSize, u.object).append(body).pad();
  return event;
}

}  // namespace tessary::test
