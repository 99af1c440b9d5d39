#include "plugin/chunk_buffers.h"

namespace mpc {

std::vector<uint8_t>& ChunkBuffers::bufferForCaller() {
  const std::thread::id caller = std::this_thread::get_id();
  Buffer* chosen = nullptr;
  for (Buffer& buffer : buffers_) {
    if (buffer.owner == caller) {
      chosen = &buffer;
      break;
    }
    // Unowned buffers have lastUse 0 and so are taken before any owned one.
    if (chosen == nullptr || buffer.lastUse < chosen->lastUse) chosen = &buffer;
  }
  chosen->owner = caller;
  chosen->lastUse = ++requests_;
  chosen->bytes.clear();
  return chosen->bytes;
}

}  // namespace mpc
