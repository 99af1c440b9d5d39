// Programs and the state chunk.
//
// Chunk layout, little-endian:
//   0   "MPCP"
//   4   uint32 version (2)
//   8   uint32 record count N
//   12  N records: uint8 id length L, L id bytes, float32 plain, float32 normalised
//       (the normalised value exists from version 2 on)
//   ..  uint32 extra length E, then E bytes of the effect's own state
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include "plugin/plugin.h"

namespace mpc {

namespace {

constexpr uint32_t kChunkMagicWord = 0x5043504D;  // the four bytes read little-endian
constexpr uint32_t kChunkVersion = 2;
constexpr std::size_t kChunkHeaderSize = 12;
constexpr std::size_t kMaxIdLength = 255;
constexpr float kPlainMatchTolerance = 0.0001f;

void appendUint32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void appendFloat(std::vector<uint8_t>& out, float value) {
  appendUint32(out, std::bit_cast<uint32_t>(value));
}

uint32_t readUint32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

float readFloat(const uint8_t* bytes) { return std::bit_cast<float>(readUint32(bytes)); }

}  // namespace

void Plugin::addProgram(std::string name, std::vector<float> plainValues) {
  programs_.push_back(Program{std::move(name), std::move(plainValues)});
}

void Plugin::setProgram(int32_t index) {
  if (index < 0 || index >= programCount()) return;
  const std::lock_guard control(controlMutex);
  currentProgram_.store(index, std::memory_order_relaxed);
  const Program& program = programs_[static_cast<std::size_t>(index)];
  const std::size_t count = std::min(program.plainValues.size(), params_.size());
  replacingState();
  for (std::size_t p = 0; p < count; ++p) setPlainValue(static_cast<int32_t>(p), program.plainValues[p]);
  stateReplaced();
  resetRequested_.store(true);
}

const char* Plugin::programName(int32_t index) const {
  if (programs_.empty()) return "Default";
  if (index < 0 || index >= programCount()) return nullptr;
  return programs_[static_cast<std::size_t>(index)].programName.c_str();
}

std::span<const uint8_t> Plugin::buildChunk() {
  const std::lock_guard control(controlMutex);
  // The calling thread's own buffer, which only that thread's next request rewrites.
  std::vector<uint8_t>& chunkBuffer = chunkBuffers.bufferForCaller();
  appendUint32(chunkBuffer, kChunkMagicWord);
  appendUint32(chunkBuffer, kChunkVersion);
  appendUint32(chunkBuffer, static_cast<uint32_t>(params_.size()));
  for (std::size_t i = 0; i < params_.size(); ++i) {
    const std::string& id = params_[i].paramId;
    const std::size_t length = std::min(id.size(), kMaxIdLength);
    chunkBuffer.push_back(static_cast<uint8_t>(length));
    chunkBuffer.insert(chunkBuffer.end(), id.begin(), id.begin() + static_cast<std::ptrdiff_t>(length));
    // One load, so plain and normalised describe the same value even while another
    // thread turns the parameter.
    const float normalised = values_[i]->load(std::memory_order_relaxed);
    appendFloat(chunkBuffer, fromNormalised(params_[i], normalised));
    appendFloat(chunkBuffer, normalised);
  }
  std::vector<uint8_t> extra;
  writeExtraState(extra);
  appendUint32(chunkBuffer, static_cast<uint32_t>(extra.size()));
  chunkBuffer.insert(chunkBuffer.end(), extra.begin(), extra.end());
  return chunkBuffer;
}

bool Plugin::applyChunk(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (bytes == nullptr || size < kChunkHeaderSize || readUint32(bytes) != kChunkMagicWord) return false;
  const std::lock_guard control(controlMutex);
  const uint32_t version = readUint32(bytes + 4);
  const uint32_t recordCount = readUint32(bytes + 8);
  const std::size_t valueBytes = version >= 2 ? 8 : 4;

  // Every check compares what remains (size - position, never negative because
  // position < size holds) with what a record needs, so no sum can overflow.
  std::size_t position = kChunkHeaderSize;
  bool replacing = false;
  for (uint32_t record = 0; record < recordCount; ++record) {
    if (position >= size) return false;
    const std::size_t idLength = bytes[position];
    const std::size_t remaining = size - position;
    if (remaining < 1 + idLength + valueBytes) return false;
    const uint8_t* id = bytes + position + 1;
    const float plain = readFloat(id + idLength);
    const float norm = version >= 2 ? readFloat(id + idLength + 4) : -1.0f;
    position += 1 + idLength + valueBytes;

    for (std::size_t i = 0; i < params_.size(); ++i) {
      const ParamDescriptor& d = params_[i];
      if (d.paramId.size() != idLength || std::memcmp(d.paramId.data(), id, idLength) != 0) continue;
      // The normalised value restores a parameter bit for bit as long as it still
      // means the stored plain value; after a range change the plain value decides.
      const bool normFits =
          norm >= 0.0f && norm <= 1.0f &&
          std::fabs(fromNormalised(d, norm) - plain) <= (std::fabs(plain) + 1.0f) * kPlainMatchTolerance;
      if (!replacing) replacingState();
      replacing = true;
      setNormalisedValue(static_cast<int32_t>(i), normFits ? norm : toNormalised(d, plain));
      break;
    }
  }

  if (size - position >= 4) {
    const uint32_t extraLength = readUint32(bytes + position);
    if (extraLength > 0 && size - position - 4 >= extraLength)
      readExtraState(bytes + position + 4, extraLength);
  }
  stateReplaced();
  resetRequested_.store(true);
  return true;
}

}  // namespace mpc
