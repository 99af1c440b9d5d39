#pragma once
// State chunks taken apart and put together by hand, to make the layouts a
// host may hand back: older versions, foreign ids, missing or broken blocks.
//
//   "MPCP" | u32 version | u32 N | N × (u8 L, L id bytes, f32 plain[, f32 norm]) | u32 E | E bytes

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessary::test {

struct ChunkRecord {
  std::string id;
  float plain = 0.0f;
  float normalised = 0.0f;  // written from version 2 on
};

struct ChunkImage {
  std::uint32_t version = 2;
  std::vector<ChunkRecord> records;
  std::optional<std::vector<std::uint8_t>> extra;  // none: the chunk ends after the records
};

inline void appendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::uint32_t readU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

inline std::vector<std::uint8_t> chunkBytes(const ChunkImage& image) {
  std::vector<std::uint8_t> out{'M', 'P', 'C', 'P'};
  appendU32(out, image.version);
  appendU32(out, static_cast<std::uint32_t>(image.records.size()));
  for (const ChunkRecord& r : image.records) {
    out.push_back(static_cast<std::uint8_t>(r.id.size()));
    out.insert(out.end(), r.id.begin(), r.id.end());
    appendU32(out, std::bit_cast<std::uint32_t>(r.plain));
    if (image.version >= 2) appendU32(out, std::bit_cast<std::uint32_t>(r.normalised));
  }
  if (image.extra) {
    appendU32(out, static_cast<std::uint32_t>(image.extra->size()));
    out.insert(out.end(), image.extra->begin(), image.extra->end());
  }
  return out;
}

// A well-formed chunk taken apart; none for anything else.
inline std::optional<ChunkImage> parseChunk(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 12 || bytes[0] != 'M' || bytes[1] != 'P' || bytes[2] != 'C' || bytes[3] != 'P')
    return std::nullopt;
  ChunkImage image;
  image.version = readU32(&bytes[4]);
  const std::uint32_t count = readU32(&bytes[8]);
  const std::size_t valueBytes = image.version >= 2 ? 8 : 4;
  std::size_t at = 12;
  for (std::uint32_t k = 0; k < count; ++k) {
    if (at >= bytes.size()) return std::nullopt;
    const std::size_t length = bytes[at];
    if (bytes.size() - at < 1 + length + valueBytes) return std::nullopt;
    ChunkRecord record;
    record.id.assign(reinterpret_cast<const char*>(&bytes[at + 1]), length);
    record.plain = std::bit_cast<float>(readU32(&bytes[at + 1 + length]));
    if (valueBytes == 8) record.normalised = std::bit_cast<float>(readU32(&bytes[at + 5 + length]));
    image.records.push_back(record);
    at += 1 + length + valueBytes;
  }
  if (bytes.size() - at >= 4) {
    const std::uint32_t length = readU32(&bytes[at]);
    if (bytes.size() - at - 4 >= length)
      image.extra = std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                              bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
  }
  return image;
}

}  // namespace tessary::test
