#pragma once
// Where the state chunks handed to hosts live. A host reads the bytes after
// its state request has returned, and some ask from two threads (an autosave thread beside
// the window's), so every asking thread gets a buffer of its own: its chunk stays
// valid until that same thread asks again, whatever the other threads ask meanwhile.
//
// A host asks from a handful of threads. When more than kCallers have asked, the
// buffer of the thread that asked least recently is taken over; that thread read
// its bytes long ago.

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

namespace mpc {

class ChunkBuffers {
 public:
  static constexpr std::size_t kCallers = 8;

  // Host control threads, under the plug-in's control lock: the calling thread's
  // buffer, emptied, for the chunk it asked for. May allocate.
  std::vector<uint8_t>& bufferForCaller();

 private:
  struct Buffer {
    std::thread::id owner;  // default: nobody yet
    uint64_t lastUse = 0;   // request count when the owner last asked
    std::vector<uint8_t> bytes;
  };
  std::array<Buffer, kCallers> buffers_;
  uint64_t requests_ = 0;
};

}  // namespace mpc
