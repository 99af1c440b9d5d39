// Host threads and the audio thread at once, as hosts do it. Under ThreadSanitizer
// this proves that parameter cells, programs, chunks and the MIDI queue cross threads
// without a data race; without it, that values stay in range.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "effect/parameter_layout.h"
#include "tests/host/test_host.h"

namespace {

using tessary::test::TestHost;

TEST(Concurrency, ControlThreadWhileAudioRuns) {
  TestHost host;
  ASSERT_TRUE(host.loaded());
  host.resume();
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    tessary::test::StereoBuffer buffer = tessary::test::impulse(256);
    while (!stop.load()) {
      host.sendMidi({TestHost::midiEvent(1, 0x90, 60, 100)});
      host.process(buffer, 64);
    }
  });
  std::vector<uint8_t> chunk = host.chunk();
  for (int round = 0; round < 200; ++round) {
    const int32_t index = (round * 13) % 197;
    host.setParameter(index, static_cast<float>(round % 11) / 10.0f);
    host.paramDisplay(index);
    host.setParameterText(tessary::kParamMix, "50");
    if (round % 50 == 0) {
      host.setProgram(round / 50 % 6);
      ASSERT_TRUE(host.setChunk(chunk));
      chunk = host.chunk();
    }
  }
  stop.store(true);
  audio.join();
  for (int32_t i = 0; i < 197; ++i) {
    const float v = host.parameter(i);
    EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << i;
  }
}

}  // namespace
