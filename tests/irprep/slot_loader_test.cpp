// Loading a slot's raw IR from built-in and file entries: folding, the
// six-second cut, resampling, the tail trim and the energy normalisation,
// and the silent slot every failure must end in.

#include "irprep/slot_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <future>
#include <numeric>

#include "irprep/builtin_ir.h"
#include "tests/support/noise.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wav_bytes.h"

namespace tessary {
namespace {

using namespace tessary::testing;

// Sum of squares of one channel, added up in double so that hundreds of thousands of tiny terms do
// not lose precision.
double energy(const std::vector<float>& channel) {
  double sum = 0.0;
  for (float x : channel) sum += static_cast<double>(x) * x;
  return sum;
}

using testing::noise;

class SlotLoader : public ::testing::Test {
 protected:
  // Writes the image into the temporary folder and returns an entry for it. File entries carry -1
  // in the last field, where the built-in tests put a generator number and leave the path empty.
  // Several tests reuse one name for all their rows, so the entry stands for the latest image
  // only.
  IrEntry fileEntry(const std::string& name, const Bytes& image) {
    const std::string path = folder_.path(name);
    writeBytes(path, image);
    return {path, name, name, -1};
  }

  // Loads into a slot that already holds old data and copies the raw result to `left` and `right`,
  // which stay valid until the next call.
  void load(const IrEntry* entry, double rate) {
    SlotState slot;
    // The stale channels have different lengths, so a loader that fails without clearing them
    // trips the size check below as well as the tests for emptiness.
    slot.rawL = {7.0f};
    slot.rawR = {7.0f, 7.0f};
    slot.shapedL = {3.0f};
    loadSlotIr(slot, entry, rate);
    left = slot.rawL;
    right = slot.rawR;
    ASSERT_EQ(left.size(), right.size());
    ASSERT_EQ(slot.shapedL, std::vector<float>{3.0f}) << "only the raw IR is the loader's";
  }

  TempFolder folder_{"slot"};
  std::vector<float> left;
  std::vector<float> right;
};

TEST_F(SlotLoader, FailuresLeaveTheSlotEmpty) {
  // Each file breaks at a different stage: no RIFF structure, no data chunk, 64-bit float samples,
  // and a data chunk of 2 bytes where one 16-bit stereo frame needs 4.
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"not_wave.wav", Bytes(100, 'x')},
      {"no_data.wav", riffImage({fmtChunk(1, 1, 48000, 16)})},
      {"float64.wav", riffImage({fmtChunk(3, 1, 48000, 64), {"data", Bytes(64, 0)}})},
      {"half_a_frame.wav", riffImage({fmtChunk(1, 2, 48000, 16), {"data", Bytes(2, 1)}})},
  };
  load(nullptr, 48000.0);
  EXPECT_TRUE(left.empty());
  IrEntry missing{folder_.path("missing.wav"), "missing.wav", "missing", -1};
  load(&missing, 48000.0);
  EXPECT_TRUE(left.empty());
  for (const auto& [name, image] : files) {
    const IrEntry entry = fileEntry(name, image);
    load(&entry, 48000.0);
    EXPECT_TRUE(left.empty()) << name;
  }
}

TEST_F(SlotLoader, FifoNamedLikeAnIrDoesNotBlock) {
  const std::string path = folder_.path("fifo.wav");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const IrEntry entry{path, "fifo.wav", "fifo", -1};
  // Opening a FIFO for reading normally waits until a writer appears, and none ever does here.
  // Loading on another thread lets the test put a limit on that wait.
  auto loading = std::async(std::launch::async, [&entry] {
    SlotState slot;
    loadSlotIr(slot, &entry, 48000.0);
    return slot.rawL.empty() && slot.rawR.empty();
  });
  ASSERT_EQ(loading.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the loader waits on a FIFO";
  EXPECT_TRUE(loading.get());
}

TEST_F(SlotLoader, BuiltinsAreTrimmedAndNormalised) {
  for (unsigned g = 0; g < static_cast<unsigned>(kBuiltinIrCount); ++g) {
    const IrEntry entry{"", "builtin:x", "x", static_cast<std::int32_t>(g)};
    load(&entry, 48000.0);
    std::vector<float> genL, genR;
    // Generates the same IR a second time as the reference, which relies on a generator giving
    // identical samples for the same number and rate.
    generateBuiltinIr(g, genL, genR, 48000.0);
    ASSERT_GE(left.size(), 64u) << g;
    ASSERT_LE(left.size(), genL.size()) << g;
    EXPECT_NEAR(energy(left) + energy(right), 0.5, 1e-4) << g;
    // Only a scaled copy of the generated IR, cut where both channels have faded.
    const std::size_t n = left.size();
    const std::vector<float> keptL(genL.begin(), genL.begin() + static_cast<long>(n));
    const std::vector<float> keptR(genR.begin(), genR.begin() + static_cast<long>(n));
    // The scale comes from the kept samples alone, because the total of 0.5 over both channels has
    // to hold for what remains after the trim.
    const double scale = std::sqrt(0.5 / (energy(keptL) + energy(keptR)));
    double peak = 0.0;
    // One peak is taken over both channels, so a quiet channel is judged against the louder one
    // and both are cut at the same place.
    for (std::size_t i = 0; i < genL.size(); ++i) {
      peak =
          std::max({peak, std::fabs(static_cast<double>(genL[i])), std::fabs(static_cast<double>(genR[i]))});
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
      ASSERT_NEAR(left[i], genL[i] * scale, 1e-6) << g << " " << i;
      ASSERT_NEAR(right[i], genR[i] * scale, 1e-6) << g << " " << i;
    }
    if (n < genL.size()) {
      // The last kept sample must reach 0.05 % of the peak in at least one channel, or the trim
      // stopped too late. The factors 0.999 here and 1.001 below leave room for rounding at the
      // threshold.
      EXPECT_TRUE(std::fabs(genL[n - 1]) >= peak * 0.0005 * 0.999 ||
                  std::fabs(genR[n - 1]) >= peak * 0.0005 * 0.999)
          << "generator " << g << " trimmed into its audible part";
      // Everything cut off must lie below the threshold in both channels.
      for (std::size_t i = n; i < genL.size(); ++i) {
        ASSERT_LT(std::fabs(genL[i]), peak * 0.0005 * 1.001) << g << " " << i;
        ASSERT_LT(std::fabs(genR[i]), peak * 0.0005 * 1.001) << g << " " << i;
      }
    }
  }
}

TEST_F(SlotLoader, SilenceIsNeitherTrimmedNorScaled) {
  const IrEntry unknown{"", "builtin:none", "none", 12};
  load(&unknown, 44100.0);
  // One second of silence at 44100 Hz comes back whole.
  EXPECT_EQ(left.size(), 44100u);
  EXPECT_EQ(energy(left) + energy(right), 0.0);
  const IrEntry silent = fileEntry("silent.wav", floatWav({std::vector<float>(500, 0.0f)}, 48000));
  load(&silent, 48000.0);
  // With a peak of zero there is no level to trim against and no energy to scale by. A trim would
  // have shortened the file to 64 samples.
  EXPECT_EQ(left.size(), 500u);
  EXPECT_EQ(energy(left) + energy(right), 0.0);
}

TEST_F(SlotLoader, FoldsChannelsToStereo) {
  const std::size_t frames = 300;
  std::vector<std::vector<float>> four;
  // Each channel gets its own noise, so one that is swapped or folded to the wrong side shows up.
  for (unsigned c = 0; c < 4; ++c) four.push_back(noise(frames, c + 1, 0.5f));
  const struct {
    const char* name;
    std::vector<std::vector<float>> channels;
  } cases[] = {
      {"mono", {four[0]}},
      {"stereo", {four[0], four[1]}},
      {"three", {four[0], four[1], four[2]}},
      {"four", four},
  };
  for (const auto& c : cases) {
    const IrEntry entry = fileEntry(std::string(c.name) + ".wav", floatWav(c.channels, 48000));
    load(&entry, 48000.0);
    ASSERT_EQ(left.size(), frames) << c.name;
    // L = ch0 + 0.5 ch2, R = ch1 + 0.5 ch3 (ch1 = ch0 for mono), up to the common gain.
    std::vector<double> wantL(frames), wantR(frames);
    const std::size_t n = c.channels.size();
    double sum = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
      wantL[i] = c.channels[0][i] + (n > 2 ? 0.5 * c.channels[2][i] : 0.0);
      // Mono feeds its only channel to both sides. A third channel goes to the left alone, since
      // the right takes its extra part from the fourth.
      wantR[i] = c.channels[n > 1 ? 1 : 0][i] + (n > 3 ? 0.5 * c.channels[3][i] : 0.0);
      sum += wantL[i] * wantL[i] + wantR[i] * wantR[i];
    }
    // This gain brings the total energy to 0.5: the squared gain is 0.25 / (sum / 2), and
    // multiplied by sum that is 0.5.
    const double gain = 0.5 / std::sqrt(sum / 2.0);
    for (std::size_t i = 0; i < frames; ++i) {
      ASSERT_NEAR(left[i], wantL[i] * gain, 1e-6) << c.name << " " << i;
      ASSERT_NEAR(right[i], wantR[i] * gain, 1e-6) << c.name << " " << i;
    }
    EXPECT_NEAR(energy(left) + energy(right), 0.5, 1e-5) << c.name;
    if (n == 1) {
      EXPECT_EQ(left, right);
    }
  }
}

TEST_F(SlotLoader, TrimsTheTailButNeverBelow64Samples) {
  // Builds a channel whose first `loud` samples alternate between -0.6 and 0.8 and whose remaining
  // samples sit at `quiet`.
  auto tailed = [](std::size_t length, std::size_t loud, float quiet) {
    std::vector<float> x(length, quiet);
    for (std::size_t i = 0; i < loud; ++i) x[i] = i % 2 ? 0.8f : -0.6f;
    return x;
  };
  // The peak is 0.8, so the threshold is 0.0004: a tail of 0.0003 is removed and one of 0.0005
  // stays. The 40-sample IR is already shorter than the floor of 64 and is neither cut nor padded.
  // For two channels the later end wins, 700 over 300.
  const struct {
    const char* name;
    std::vector<std::vector<float>> channels;
    std::size_t expected;
  } cases[] = {
      // The last 50 of 100 lie below 0.05 % of the peak: the trim stops at 64.
      {"floor at 64", {tailed(100, 50, 0.0001f)}, 64},
      {"short IR kept whole", {tailed(40, 10, 0.0f)}, 40},
      {"quiet tail removed", {tailed(1000, 300, 0.0003f)}, 300},
      {"tail above the threshold kept", {tailed(1000, 300, 0.0005f)}, 1000},
      {"either channel keeps it", {tailed(1000, 300, 0.0f), tailed(1000, 700, 0.0f)}, 700},
  };
  for (const auto& c : cases) {
    const IrEntry entry = fileEntry("tail.wav", floatWav(c.channels, 44100));
    load(&entry, 44100.0);
    EXPECT_EQ(left.size(), c.expected) << c.name;
  }
}

TEST_F(SlotLoader, CutsToSixSecondsAndResamples) {
  const struct {
    std::uint32_t fileRate;
    double seconds;
    double rate;
    std::size_t expected;
  } cases[] = {
      {44100, 7.0, 48000.0, 288000},  // cut to 264604 samples, resampled to 6 s
      {48000, 7.0, 48000.0, 288000}, {96000, 6.5, 48000.0, 288000},
      {48000, 2.0, 44100.0, 88199},  // 96000 / (48000 / 44100) falls just short of 88200
      {22050, 1.0, 48000.0, 48000},
  };
  for (const auto& c : cases) {
    const auto frames = static_cast<std::size_t>(c.fileRate * c.seconds);
    // A steady level survives any rate conversion, so nothing is trimmed.
    const IrEntry entry = fileEntry("long.wav", floatWav({std::vector<float>(frames, 0.25f)}, c.fileRate));
    load(&entry, c.rate);
    EXPECT_EQ(left.size(), c.expected) << c.fileRate << " -> " << c.rate;
    EXPECT_NEAR(energy(left) + energy(right), 0.5, 1e-4) << c.fileRate << " -> " << c.rate;
    // The middle is read because samples near the ends are affected by the zeros the resampler
    // sees outside the source.
    const float middle = left[left.size() / 2];
    // A steady level v in both channels has energy 2nv², and setting that to 0.5 gives v = 0.5 /
    // sqrt(n), about 0.00228 for 48000 samples.
    EXPECT_NEAR(middle, 0.5 / std::sqrt(static_cast<double>(left.size())), 1e-5);
  }
}

}  // namespace
}  // namespace tessary
