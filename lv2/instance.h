#pragma once
// One LV2 instance of the effect: the Tessary object, the host's port buffers
// and what the audio thread keeps between blocks to turn port values into
// parameter changes and file choices into patch answers.
//
// Threads, in LV2's classes: the constructor, activate, deactivate, restore
// and the destructor are the host's instantiation class and never overlap
// run; run, connect and workResponse are the audio thread; work is the host's
// worker thread; save runs beside run.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include "effect/tessary.h"
#include "lv2/patch_messages.h"
#include "lv2/port_layout.h"

namespace tessary::lv2 {

// The longest file path a slot takes, in bytes; longer ones are refused.
inline constexpr std::size_t kMaxPathBytes = 4096;

// Files given to a slot through the file property or a restored state.
// Non-real-time threads: why the slot cannot play `path` ("not found", "not a
// regular file", "empty", ...), or null when it can. Looks at the kind of
// file before opening it, so a FIFO or a device is never opened.
const char* fileRefusal(const std::string& path);
inline constexpr const char* kPathTooLong = "path too long";
// Non-real-time threads: logs one line naming the slot, the path, the reason
// and `outcome`, what the slot plays instead.
void logRefusedFile(int slot, std::string_view path, const char* reason, const std::string& outcome);
// `text` with every control byte and backslash written as \xNN, for a log line.
std::string printable(std::string_view text);

class Instance {
 public:
  // Instantiation thread: builds the effect and sizes everything run touches.
  // Throws when the effect cannot be built.
  Instance(double sampleRate, const LV2_Feature* const* features);
  // Instantiation thread: stops the effect's worker and frees everything.
  ~Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Audio thread (or instantiation): stores the buffer; nothing else.
  void connect(uint32_t port, void* data);
  // Instantiation thread: takes the port values and starts the effect afresh;
  // may wait for the worker.
  void activate();
  // Audio thread: one host block. No allocation, no locks, no waiting.
  void run(uint32_t frames);

  // Host's worker thread: checks a file chosen for a slot and hands it to the
  // effect, or logs why it refused it; reads the file, allocates, locks briefly.
  LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t size,
                         const void* data);
  // Audio thread, after work answered: notes the slot's file for the notify port.
  LV2_Worker_Status workResponse(uint32_t size, const void* data);

  // Host thread beside run: stores parameters, sources and files; allocates.
  LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags,
                        const LV2_Feature* const* features);
  // Instantiation thread: restores what save stored and lets the effect
  // settle, so the restored state is heard from the first block; drops, and
  // logs, a file the slot refuses.
  LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t flags,
                           const LV2_Feature* const* features);

  Tessary& effect() { return *effect_; }
  // Any thread: how the host renders, for the core's waiting rules.
  mpc::RenderMode renderMode() const { return renderMode_.load(std::memory_order_relaxed); }

 private:
  // A slot's file as the audio thread last heard of it, and whether the
  // notify port still owes the host its value.
  struct SlotPath {
    std::array<char, kMaxPathBytes> bytes{};
    std::size_t length = 0;
    bool owed = false;
  };

  void applyControls(bool all);
  void applySource(int slot, float value);
  void readControlPort();
  void writeNotifyPort();
  // Instantiation thread: the audio side's copy of every slot's file, owed to the host.
  void refreshSlotPaths();

  std::unique_ptr<Tessary> effect_;
  // How the host renders, from the freewheel port as run last read it: on is
  // offline, off (or no port) says nothing, so the core waits only while nothing plays.
  std::atomic<mpc::RenderMode> renderMode_{mpc::RenderMode::Unknown};
  std::vector<PortInfo> ports_;
  std::array<void*, kPortCount> buffers_{};
  // The value each input control port had when it was last applied.
  std::array<float, kPortCount> applied_{};
  // Each slot's Source as last applied, for save on another thread.
  std::array<std::atomic<int>, kSlotCount> sources_{};

  const LV2_URID_Map* map_ = nullptr;
  const LV2_Worker_Schedule* schedule_ = nullptr;
  Uris uris_;
  LV2_Atom_Forge forge_{};
  std::array<SlotPath, kSlotCount> slotPaths_{};
  // A request for the worker: this head, then the path, cut to kMaxPathBytes.
  struct WorkRequestHead {
    uint32_t slot;
    uint32_t pathBytes;  // as the host sent it; more than follow: refused as too long
  };
  std::array<char, sizeof(WorkRequestHead) + kMaxPathBytes> workRequest_{};
};

}  // namespace tessary::lv2
