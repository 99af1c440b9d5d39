#pragma once
// One input of the control-port fuzz target: the events of the sequence a
// host, or another plug-in's output routed into ours, hands to run() on the
// control port, whatever sizes they claim. run() must return (a hang is
// libFuzzer's timeout to see), read nothing outside the sequence (a block of
// exactly its size, for the sanitizer), hand the worker only requests it can
// read back, and write a notify sequence that fits its buffer.
//
// Returns a description of the first fault found, empty when there is none.
// Shared by the libFuzzer target and the suite's replay.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/lv2/lv2_fuzz_host.h"
#include "lv2/atom_reader.h"
#include "lv2/port_layout.h"

namespace tessary::fuzz {

inline std::string checkControlInput(Lv2FuzzHost& host, const uint8_t* data, std::size_t size) {
  if (size > UINT32_MAX - sizeof(LV2_Atom_Sequence)) return {};
  const std::size_t bytes = sizeof(LV2_Atom_Sequence) + size;
  const auto control = std::make_unique<uint8_t[]>(bytes);
  auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(control.get());
  sequence->atom.size = static_cast<uint32_t>(sizeof(LV2_Atom_Sequence_Body) + size);
  sequence->atom.type = fixedUrid(LV2_ATOM__Sequence);
  sequence->body.unit = 0;
  sequence->body.pad = 0;
  if (size > 0) std::memcpy(control.get() + sizeof(LV2_Atom_Sequence), data, size);

  std::vector<uint64_t> notify(1024);
  auto* output = reinterpret_cast<LV2_Atom_Sequence*>(notify.data());
  const auto capacity = static_cast<uint32_t>(notify.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
  output->atom.size = capacity;
  output->atom.type = fixedUrid(LV2_ATOM__Chunk);

  lv2::Instance& instance = host.instance();
  instance.connect(lv2::kControlPort, control.get());
  instance.connect(lv2::kNotifyPort, notify.data());
  instance.run(0);
  instance.connect(lv2::kControlPort, nullptr);
  instance.connect(lv2::kNotifyPort, nullptr);

  for (const auto& request : host.takeWorkRequests()) {
    uint32_t head[2];
    if (request.size() < sizeof head) return "a worker request without its head";
    std::memcpy(head, request.data(), sizeof head);
    const std::size_t sent = request.size() - sizeof head;
    if (head[0] >= static_cast<uint32_t>(kSlotCount))
      return "a worker request for slot " + std::to_string(head[0]);
    if (sent > lv2::kMaxPathBytes) return "a worker request longer than the longest path";
    if (head[1] < sent || (head[1] > sent && sent != lv2::kMaxPathBytes))
      return "a worker request whose path length does not match its bytes";
    if (sent > 0 &&
        std::search(data, data + size, request.begin() + sizeof head, request.end()) == data + size)
      return "a worker request whose path is not in the input";
  }

  if (output->atom.type != fixedUrid(LV2_ATOM__Sequence)) return "the notify port holds no sequence";
  if (output->atom.size > capacity) return "the notify sequence overruns its buffer";
  return {};
}

}  // namespace tessary::fuzz
