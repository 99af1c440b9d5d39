#pragma once
// How the host renders, in the core's terms: each face turns its format's signal
// (a process-level answer, a freewheel port, a render extension) into one of these
// and hands it to the calls that may wait for the effect's work.

#include <cstdint>

namespace mpc {

enum class RenderMode : uint8_t {
  Unknown,   // the host does not say: wait only while nothing plays yet
  Realtime,  // someone listens live: never wait
  Offline,   // faster than real time, nobody listens live: wait for the effect's work
};

}  // namespace mpc
