// Where the resident memory of one instance goes, at 48 kHz with the default
// programme: the resident set (from /proc/self/statm) grows as each part is
// built alone, and as whole instances are built and their worker has
// published; beside it the bytes each buffer holds by its size.
//
//   bench_memory [instances]    (default 3)

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "effect/tessary.h"
#include "engine/convolution_engine.h"
#include "engine/prepared_ir.h"
#include "irprep/worker.h"

namespace {

using namespace tessary;

double residentMb() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr || std::fscanf(f, "%ld %ld", &pages, &resident) != 2) std::exit(1);
  std::fclose(f);
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

double mb(std::size_t floats) { return static_cast<double>(floats) * sizeof(float) / 1e6; }

template <typename T>
double vectorsMb(std::initializer_list<const std::vector<T>*> vectors) {
  std::size_t bytes = 0;
  for (const auto* v : vectors) bytes += v->capacity() * sizeof(T);
  return static_cast<double>(bytes) / 1e6;
}

// The resident growth while `make` builds one part, which stays alive.
template <typename Make>
auto measure(const char* what, double sizeMb, Make make) {
  const double before = residentMb();
  auto part = make();
  std::printf("%-58s %7.2f MB resident  %7.2f MB by size\n", what, residentMb() - before, sizeMb);
  return part;
}

}  // namespace

int main(int argc, char** argv) {
  const int instances = argc > 1 ? std::atoi(argv[1]) : 3;

  // The spread stages (middle, long): spectra rings; per role sums (re, im),
  // inverse work (re, im) and two output buffers; input history and forward work.
  const std::size_t ring = 2 * static_cast<std::size_t>(kMiddleSpectraSize + kLongSpectraSize);
  const std::size_t roles =
      2 * (2 * kChannels * (kMiddleBins + kLongBins) + 2 * (kMiddlePartitionSize + kLongPartitionSize) +
           2 * kChannels * (kMiddlePartitionSize + kLongPartitionSize)) +
      2 * kChannels * kBlockSize;
  const std::size_t engineRest = 3 * kChannels * (kMiddlePartitionSize + kLongPartitionSize) +
                                 2 * (kMiddlePartitionSize + kLongPartitionSize) + kChannels * kShortFftSize +
                                 2 * kShortSpectraSize + 2 * kShortBins + kShortFftSize +
                                 2 * kChannels * kBlockSize;
  const std::size_t record =
      2 * static_cast<std::size_t>(kShortSpectraSize + kMiddleSpectraSize + kLongSpectraSize);
  std::printf("== parts, each built alone\n");
  auto engine =
      measure("engine", mb(ring + roles + engineRest), [] { return std::make_unique<ConvolutionEngine>(); });
  std::printf("%-58s %7s             %7.2f MB by size\n",
              "  of it: spread stages' input spectra rings (re, im)", "", mb(ring));
  std::printf("%-58s %7s             %7.2f MB by size\n", "  of it: accumulators and outputs of both roles",
              "", mb(roles));
  std::printf("%-58s %7s             %7.2f MB by size\n",
              "  of it: input history, short ring, scratch, blocks", "", mb(engineRest));
  auto pool = measure("pool: three prepared IRs (re, im of all three stages)", 3 * mb(record),
                      [] { return std::make_unique<PreparedIrPool>(); });
  auto scratch = measure("worker scratch: mix-down buffers and the preparer",
                         mb(2 * kMaxIrLength + kShortFftSize + kLongFftSize),
                         [] { return std::make_unique<WorkerScratch>(); });

  std::printf("== whole instances, 48 kHz, default programme, after the worker's first publish\n");
  std::vector<std::unique_ptr<Tessary>> effects;
  for (int i = 0; i < instances; ++i) {
    const double before = residentMb();
    auto effect = std::make_unique<Tessary>();
    // As a host does: the rate first, then the resume that builds the IRs for it.
    effect->setSampleRate(48000.0, mpc::RenderMode::Offline);
    effect->setBlockSize(128);
    effect->resume(mpc::RenderMode::Offline);
    const double grown = residentMb() - before;
    double slots = 0;
    for (const SlotState& slot : effect->slotsForTesting())
      slots += vectorsMb<float>({&slot.rawL, &slot.rawR, &slot.shapedL, &slot.shapedR});
    std::printf("instance %d: %7.2f MB resident; of it by size: slots' raw and shaped IRs %.2f MB\n", i + 1,
                grown, slots);
    if (i == 0)
      for (int s = 0; s < kSlotCount; ++s) {
        const SlotState& slot = effect->slotsForTesting()[static_cast<std::size_t>(s)];
        std::printf("  slot %c: raw %zu + %zu floats, shaped %zu + %zu floats\n", 'A' + s,
                    slot.rawL.capacity(), slot.rawR.capacity(), slot.shapedL.capacity(),
                    slot.shapedR.capacity());
      }
    effects.push_back(std::move(effect));
  }
  return 0;
}
