#pragma once
// Hand-made RIFF/WAVE images: fixtures for the reader and loader tests, the
// fuzz seeds, and the IR files of the libraries the tests build.

#include <bit>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessary::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

struct Chunk {
  Chunk(std::string chunkId, Bytes chunkPayload, std::optional<std::uint32_t> lyingSize = {},
        bool withPad = true)
      : id(std::move(chunkId)), payload(std::move(chunkPayload)), declaredSize(lyingSize), padded(withPad) {}

  std::string id;
  Bytes payload;
  std::optional<std::uint32_t> declaredSize;  // a size field that lies
  bool padded;                                // pad byte after an odd payload
};

// "RIFF" <size> "WAVE" and the chunks in order.
inline Bytes riffImage(const std::vector<Chunk>& chunks) {
  Bytes body{'W', 'A', 'V', 'E'};
  for (const Chunk& chunk : chunks) {
    body.insert(body.end(), chunk.id.begin(), chunk.id.end());
    put32(body, chunk.declaredSize.value_or(static_cast<std::uint32_t>(chunk.payload.size())));
    body.insert(body.end(), chunk.payload.begin(), chunk.payload.end());
    if (chunk.padded && chunk.payload.size() % 2 == 1) body.push_back(0);
  }
  Bytes image{'R', 'I', 'F', 'F'};
  put32(image, static_cast<std::uint32_t>(body.size()));
  image.insert(image.end(), body.begin(), body.end());
  return image;
}

// A "fmt " payload; with a sub-format it is the 40-byte extensible form.
inline Bytes fmtPayload(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                        std::optional<std::uint16_t> subFormat = {}) {
  Bytes out;
  put16(out, tag);
  put16(out, channels);
  put32(out, rate);
  put32(out, rate * channels * bits / 8);
  put16(out, static_cast<std::uint32_t>(channels * bits / 8));
  put16(out, bits);
  if (subFormat) {
    put16(out, 22);          // extension size
    put16(out, bits);        // valid bits
    put32(out, 0);           // channel mask
    put16(out, *subFormat);  // first two bytes of the sub-format identifier
    const std::uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out.insert(out.end(), guidTail, guidTail + 14);
  }
  return out;
}

inline Chunk fmtChunk(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                      std::optional<std::uint16_t> subFormat = {}) {
  return {"fmt ", fmtPayload(tag, channels, rate, bits, subFormat)};
}

// 32-bit float samples, channels interleaved; the format that holds test
// signals exactly.
inline Bytes floatFrames(const std::vector<std::vector<float>>& channels) {
  Bytes out;
  const std::size_t frames = channels.empty() ? 0 : channels[0].size();
  for (std::size_t i = 0; i < frames; ++i) {
    for (const std::vector<float>& channel : channels) put32(out, std::bit_cast<std::uint32_t>(channel[i]));
  }
  return out;
}

inline Bytes floatWav(const std::vector<std::vector<float>>& channels, std::uint32_t rate) {
  return riffImage(
      {fmtChunk(3, static_cast<std::uint16_t>(channels.size()), rate, 32), {"data", floatFrames(channels)}});
}

inline void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A two-channel 32-bit float WAVE file.
inline void writeFloatWav(const std::string& path, std::uint32_t rate, const std::vector<float>& left,
                          const std::vector<float>& right) {
  writeBytes(path, floatWav({left, right}, rate));
}

}  // namespace tessary::testing
