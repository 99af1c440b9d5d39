// Silence between a reset and the audio: hosts play an effect on silence for as long
// as they like before the first sample of an export, and the audio after it must come
// out the same bits however long that silence lasted and whatever happened in it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/effect/reverb_fixture.h"
#include "tests/support/noise.h"

namespace tessary::test {
namespace {

constexpr float kRate = 48000.0f;

// Noise, a gap, noise again and the start of the tail: the gap (no multiple of the
// engine's blocks) is silence after sound, which must not start anything afresh.
StereoBuffer audio() {
  StereoBuffer out = silence(16000);
  const std::vector<float> left = testing::noise(4500, 71, 0.5f), right = testing::noise(4500, 72, 0.5f);
  for (std::size_t i = 0; i < 4500; ++i) {
    const std::size_t at = i < 3000 ? i : i + 2500;
    out.left[at] = left[i];
    out.right[at] = right[i];
  }
  return out;
}

StereoBuffer withSilenceFirst(std::size_t silent, const StereoBuffer& after) {
  StereoBuffer out = silence(silent);
  out.left.insert(out.left.end(), after.left.begin(), after.left.end());
  out.right.insert(out.right.end(), after.right.begin(), after.right.end());
  return out;
}

// The frames of `buffer` from `start` on.
StereoBuffer fromFrame(const StereoBuffer& buffer, std::size_t start) {
  return {{buffer.left.begin() + static_cast<std::ptrdiff_t>(start), buffer.left.end()},
          {buffer.right.begin() + static_cast<std::ptrdiff_t>(start), buffer.right.end()}};
}

bool allZero(const StereoBuffer& buffer, std::size_t frames) {
  for (std::size_t i = 0; i < frames; ++i)
    if (buffer.left[i] != 0.0f || buffer.right[i] != 0.0f) return false;
  return true;
}

std::string differenceAt(const StereoBuffer& a, const StereoBuffer& b) {
  const std::size_t at = firstDifference(a, b);
  return at == std::string::npos ? "same bits" : "first difference at frame " + std::to_string(at);
}

// An export as Ardour runs it: the plug-in resumed, then played on for a while.
HostOptions offlineHost() {
  HostOptions options;
  options.processLevel = vst::kProcessLevelOffline;
  return options;
}

TEST(LeadingSilence, AudioAfterItIsTheSameBitsWhateverItsLength) {
  const StereoBuffer after = audio();
  TestHost host(offlineHost());
  ASSERT_TRUE(host.loaded()) << host.loadError();
  playWetOnly(host, kRate);
  const StereoBuffer reference = host.process(after, 512);
  ASSERT_GT(peakOf(reference.left), 1e-3f);

  struct Blocks {
    const char* name;
    std::vector<std::size_t> sizes;  // empty: the whole buffer in place, in one call
  };
  const Blocks blockings[] = {{"block 1", {1}},
                              {"block 128", {128}},
                              {"block 1000", {1000}},
                              {"random blocks", randomBlockSizes(9)},
                              {"in place", {}}};
  for (const std::size_t silent : {0, 1, 127, 128, 129, 2047, 2048, 2049, 5000}) {
    for (const Blocks& blocking : blockings) {
      host.suspend();
      host.resume();
      StereoBuffer output = withSilenceFirst(silent, after);
      if (blocking.sizes.empty())
        host.processInPlace(output);
      else
        output = host.processInBlocks(output, blocking.sizes);
      const std::string where = std::to_string(silent) + " silent samples, " + blocking.name;
      EXPECT_TRUE(allZero(output, silent)) << where;
      EXPECT_EQ(firstDifference(fromFrame(output, silent), reference), std::string::npos)
          << where << ": " << differenceAt(fromFrame(output, silent), reference);
    }
  }
}

// What a host may do while the silence lasts, and the same done before the resume:
// from the first sound on, the effect plays as if it had been reset there.
TEST(LeadingSilence, ChangesDuringItAreHeardAsIfMadeBeforeTheReset) {
  const StereoBuffer after = audio();
  std::vector<uint8_t> tapeLab;
  {
    TestHost source;
    source.setProgram(3);
    source.setParameter(kParamMix, 1.0f);
    tapeLab = source.chunk();
  }
  struct Change {
    const char* name;
    std::function<void(TestHost&)> make;
  };
  const Change changes[] = {
      {"program", [](TestHost& host) { host.setProgram(2); }},
      {"state", [&](TestHost& host) { ASSERT_TRUE(host.setChunk(tapeLab)); }},
      // A parameter turn does not wait for the worker: the first sound must.
      {"slot parameter", [](TestHost& host) { host.setParameter(slotParam(1, kSlotDecay), 0.2f); }},
      // The smoothed mix starts where a reset would put it, not on its way there.
      {"mix", [](TestHost& host) { host.setParameter(kParamMix, 0.3f); }},
  };
  for (const Change& change : changes) {
    TestHost before(offlineHost());
    ASSERT_TRUE(before.loaded()) << before.loadError();
    before.setParameter(kParamMix, 1.0f);
    change.make(before);
    before.setSampleRate(kRate);
    before.resume();
    const StereoBuffer reference = before.process(after, 512);

    TestHost during(offlineHost());
    playWetOnly(during, kRate);
    during.process(silence(3000), 500);
    change.make(during);
    StereoBuffer output = during.process(withSilenceFirst(1000, after), 300);
    EXPECT_TRUE(allZero(output, 1000)) << change.name;
    EXPECT_EQ(firstDifference(fromFrame(output, 1000), reference), std::string::npos)
        << change.name << ": " << differenceAt(fromFrame(output, 1000), reference);
  }
}

}  // namespace
}  // namespace tessary::test
