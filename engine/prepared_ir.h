#pragma once

#include <array>
#include <atomic>
#include <span>
#include <vector>

#include "engine/engine_constants.h"
#include "engine/real_fft.h"

namespace tessary {

// Who may touch a PreparedIr now. Ownership moves only through this word and
// the engine's pendingIr pointer:
//
//   Free ──claim──▶ Filling ──publish──▶ Published ──take──▶ InUse ──give back──▶ Free
//                      ▲                     │  │
//                      └──── take back ──────┘  └── displaced by a newer publish ──▶ Free
enum class PreparedIrState : int { Free = 0, Filling = 1, Published = 2, InUse = 3 };

// One stereo IR in the frequency domain, all three stages. Spectra layout:
// entry (channel × P + partition) × B + bin, with P = 7, B = 129 for the
// short stage (IR samples 0 .. 895), P = 6, B = 513 for the middle stage
// (896 .. 3967) and P = 69, B = 2049 for the long stage (3968 on). The
// vectors are sized once, at creation; only partitions below the counts are
// ever read.
struct PreparedIr {
  int shortPartitionCount = 0;   // 0..7
  int middlePartitionCount = 0;  // 0..6
  int longPartitionCount = 0;    // 0..69
  std::vector<float> shortSpectraRe;
  std::vector<float> shortSpectraIm;
  std::vector<float> middleSpectraRe;
  std::vector<float> middleSpectraIm;
  std::vector<float> longSpectraRe;
  std::vector<float> longSpectraIm;
  std::atomic<PreparedIrState> state{PreparedIrState::Free};
  bool isStatic = false;  // only the engine's silentIr: never given back

  // Any non-real-time thread: allocates the full-size zeroed spectra.
  PreparedIr();
  // Any non-real-time thread: a record that never holds partitions (the
  // engine's silent IR), whose spectra are never read and so stay empty.
  struct NoSpectra {};
  explicit PreparedIr(NoSpectra) {}
  PreparedIr(const PreparedIr&) = delete;
  PreparedIr& operator=(const PreparedIr&) = delete;
};

// The effect's pool of records that travel between worker and engine.
inline constexpr int kPreparedIrPoolSize = 3;
using PreparedIrPool = std::array<PreparedIr, kPreparedIrPoolSize>;

// The worker's context for prepareIr; one per worker thread.
struct PartitionPreparer {
  RealFft shortFft{kShortFftSize};
  RealFft middleFft{kMiddleFftSize};
  RealFft longFft{kLongFftSize};
  std::vector<float> frame = std::vector<float>(kLongFftSize);
};

// Worker thread only (allocates nothing, may take its time): partitions the
// two channels (each at least min(length, 144000) samples; unused when
// length < 1) into `target`, which the worker holds in state Filling.
void prepareIr(PartitionPreparer& context, PreparedIr& target, std::array<const float*, kChannels> channels,
               int length);

// The worker's end of the hand-over. `lastPublished` is the worker's own note
// of the record it published last (null at first).

// Worker thread only, never blocks: a record in state Filling to fill, or null
// when all three are busy and the engine has already taken the last published
// one (try again next pass).
PreparedIr* claimPreparedIr(PreparedIrPool& pool, std::atomic<PreparedIr*>& pendingIr,
                            PreparedIr*& lastPublished);

// Worker thread only, never blocks: hands a filled record to the engine. A
// record still waiting from before (never taken) goes back to Free.
void publishPreparedIr(PreparedIr& record, std::atomic<PreparedIr*>& pendingIr, PreparedIr*& lastPublished);

}  // namespace tessary
