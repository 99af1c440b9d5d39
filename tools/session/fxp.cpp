/*
 * Packs a Preset into a byte vector and unpacks one again, without touching a file or the plug-in.
 * Both directions share the header sizes and the big-endian word helpers below, so the offsets the
 * encoder fills are the ones the decoder reads. Decoding checks the leading tag, picks a branch by
 * the kind word at byte 8, and checks the length before it reads that branch's payload. Failures
 * come back as an empty result plus a message, never as an exception of its own.
 */
#include "tools/session/fxp.h"

#include <algorithm>
#include <cstring>

namespace tessary {

namespace {

// Offsets of the published layout. A program header is 56 bytes, a bank header 156.
constexpr size_t kProgramNameOffset = 28;
constexpr size_t kProgramNameSize = 28;
constexpr size_t kProgramHeader = 56;
constexpr size_t kBankHeader = 156;
constexpr int32_t kFormatVersion = 1;

// Packs four characters high byte first, so tag("CcnK") is 0x43636E4B and compares directly with
// what word() reads. The array reference of five makes a literal of another length fail to
// compile.
constexpr uint32_t tag(const char (&text)[5]) {
  return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
         (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

void putWord(std::vector<uint8_t>& out, uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(word >> shift));
}

// Does no bounds check: the caller must know that bytes at to at + 3 exist.
uint32_t word(const std::vector<uint8_t>& bytes, size_t at) {
  return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
         uint32_t(bytes[at + 3]);
}

std::optional<Preset> fail(std::string& error, const char* why) {
  error = why;
  return std::nullopt;
}

// Reads a size word at `at` and the bytes it announces into `preset.chunk`.
bool readChunk(const std::vector<uint8_t>& bytes, size_t at, Preset& preset) {
  if (bytes.size() < at + 4) return false;
  const uint32_t size = word(bytes, at);
  // Compared by subtraction because at + 4 + size could wrap where size_t is 32 bits; the check
  // above keeps the subtraction from going below zero. Bytes after the announced chunk are
  // ignored.
  if (size > bytes.size() - at - 4) return false;
  preset.chunk.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + size));
  return true;
}

}  // namespace

std::vector<uint8_t> encodeChunkProgram(const Preset& preset, int32_t parameterCount) {
  std::vector<uint8_t> out;
  out.reserve(kProgramHeader + 4 + preset.chunk.size());
  putWord(out, tag("CcnK"));
  // The tag and this word itself are not counted: a 100-byte chunk gives 56 + 4 + 100 - 8 = 152 in
  // a file of 160 bytes.
  putWord(out, uint32_t(kProgramHeader + 4 + preset.chunk.size() - 8));  // bytes after this word
  putWord(out, tag("FPCh"));
  putWord(out, kFormatVersion);
  putWord(out, uint32_t(preset.pluginId));
  putWord(out, uint32_t(preset.pluginVersion));
  putWord(out, uint32_t(parameterCount));
  char name[kProgramNameSize] = {};  // NUL-terminated and NUL-padded
  // Copies at most 27 bytes, so the zero-filled array keeps its final NUL even for a longer name.
  std::memcpy(name, preset.programName.data(), std::min(preset.programName.size(), kProgramNameSize - 1));
  out.insert(out.end(), name, name + kProgramNameSize);
  putWord(out, uint32_t(preset.chunk.size()));
  out.insert(out.end(), preset.chunk.begin(), preset.chunk.end());
  return out;
}

std::optional<Preset> decodePreset(const std::vector<uint8_t>& bytes, std::string& error) {
  // 28 bytes cover the words up to offset 24, which are read before the kind's own length check.
  if (bytes.size() < 28 || word(bytes, 0) != tag("CcnK")) {
    return fail(error, "not a VST preset file (no CcnK header)");
  }
  Preset preset;
  const uint32_t kind = word(bytes, 8);
  preset.pluginId = int32_t(word(bytes, 16));
  preset.pluginVersion = int32_t(word(bytes, 20));
  if (kind == tag("FxCk") || kind == tag("FPCh")) {
    if (bytes.size() < kProgramHeader) return fail(error, "preset file is cut short");
    const char* name = reinterpret_cast<const char*>(bytes.data() + kProgramNameOffset);
    // strnlen stops at the field's end, so a name that fills all 28 bytes without a NUL is still
    // read within bounds.
    preset.programName.assign(name, strnlen(name, kProgramNameSize));
  }
  if (kind == tag("FPCh")) {
    if (!readChunk(bytes, kProgramHeader, preset)) return fail(error, "preset chunk is cut short");
    return preset;
  }
  if (kind == tag("FBCh")) {
    if (!readChunk(bytes, kBankHeader, preset)) return fail(error, "bank chunk is cut short");
    return preset;
  }
  if (kind == tag("FxCk")) {
    const uint32_t count = word(bytes, 24);
    // Dividing the remaining bytes avoids overflow in 4 * count: a 96-byte file has room for (96 -
    // 56) / 4 = 10 values.
    if (count > (bytes.size() - kProgramHeader) / 4) return fail(error, "preset values are cut short");
    preset.isChunk = false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t bits = word(bytes, kProgramHeader + 4 * size_t(i));
      float value;
      // word() has already put the bytes in host order, so copying the bits yields the float
      // without a numeric conversion.
      std::memcpy(&value, &bits, sizeof value);
      preset.parameters.push_back(value);
    }
    return preset;
  }
  if (kind == tag("FxBk")) return fail(error, "banks of parameter lists are not supported");
  return fail(error, "unknown kind of VST preset file");
}

}  // namespace tessary
