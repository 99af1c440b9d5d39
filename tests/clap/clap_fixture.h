#pragma once
// What the CLAP tests share: a library with WAVE files that both formats read,
// a test signal, where two renders first differ, and a VST state to compare with.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/clap/clap_host.h"
#include "tests/effect/reverb_fixture.h"
#include "tests/support/noise.h"
#include "tests/support/temp_folder.h"

namespace tessary::test {

inline constexpr double kRate = 48000.0;
// A name longer than the display shows, so its text is cut.
inline constexpr const char* kLongName = "A Cathedral Recorded From The Organ Loft";

// One tree for the whole process: every instance reads its folder once.
struct ClapLibrary {
  testing::TempFolder tree;

  ClapLibrary() {
    const StereoBuffer ir = decayingNoise(3, 900.0f);
    const std::vector<float>&left = ir.left, &right = ir.right;
    for (const char* file : {"Reverb/Halls/Concert/Hall.wav", "Reverb/Halls/Concert/Small Hall.wav",
                             "Reverb/Rooms/Studio/Booth.wav"})
      writeFloatWav(tree.file(std::string("plugin/Content/IRs/") + file), 48000, left, right);
    writeFloatWav(tree.file(std::string("plugin/Content/IRs/Reverb/Rooms/Studio/") + kLongName + ".wav"),
                  44100, right, left);
    setenv("MPC_PLUGIN_FOLDER", tree.path("plugin").c_str(), 1);
  }
};

inline void useClapLibrary() { static ClapLibrary library; }

// The CLAP value of a parameter the VST face holds at `normalised`: plain for a
// stepped parameter, the normalised value itself otherwise.
inline double clapValueOf(const clap::ParamInfo& info, float normalised) {
  if ((info.flags & clap::kParamIsStepped) == 0) return normalised;
  return info.minValue + std::round(normalised * (info.maxValue - info.minValue));
}

}  // namespace tessary::test
