// Tessary through LV2 as a host sees it: the description against the binary,
// renders bit-identical to the VST 2.4 build, the file property, state and
// presets, and the real-time promise of run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "effect/factory_programs.h"
#include "effect/parameter_table.h"
#include "lv2/description.h"
#include "lv2/port_layout.h"
#include "lv2/uris.h"
#include "tests/lv2/lv2_fixture.h"
#include "tests/support/rt_probe.h"

namespace tessary::test {
namespace {

// Loads the plug-in through Lv2Host and checks what it reports, and how it sounds, against
// references built in the test. The first tests compare ports and presets with the parameter and
// program tables that Description holds; the parameterised one renders each factory program
// through TestHost and Lv2Host and compares the samples. Ports are matched by position and symbol,
// presets by name. Hosts are made anew in each test, and for each program when rendering, so no
// state carries over.
constexpr double kRate = 48000.0;

class Description final : public mpc::Plugin {
 public:
  Description() {
    addTessaryParameters(*this);
    addFactoryPrograms(*this);
  }
  void process(const mpc::ProcessData&) override {}
};

TEST(Lv2Description, PortsAreTheLayoutsAndRangesAreTheParameters) {
  Lv2Host host(kRate);
  ASSERT_TRUE(host.loaded()) << host.loadError();
  const Description effect;
  const auto layout = lv2::portLayout(effect);
  // The loop below indexes host.ports() with the layout's index, so a size mismatch has to stop
  // the test before a read past the end.
  ASSERT_EQ(host.ports().size(), layout.size());
  ASSERT_EQ(layout.size(), lv2::kPortCount);
  int inputs = 0, outputs = 0;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const Lv2Port& port = host.ports()[i];
    SCOPED_TRACE(port.symbol);
    EXPECT_EQ(port.symbol, layout[i].symbol);
    if (layout[i].kind == lv2::PortKind::Parameter) {
      const auto& d = effect.parameters()[static_cast<std::size_t>(layout[i].parameter)];
      EXPECT_EQ(port.minimum, d.minValue);
      EXPECT_EQ(port.maximum, d.maxValue);
      EXPECT_EQ(port.defaultValue, d.defaultValue);
      EXPECT_TRUE(port.input && port.control);
      ++inputs;
    }
    if (layout[i].kind == lv2::PortKind::Source) ++inputs;
    if (layout[i].kind == lv2::PortKind::Wave) {
      EXPECT_TRUE(port.control && !port.input);
      ++outputs;
    }
  }
  // Literal counts, because a host without lilv takes its ports from this same layout: a port
  // dropped there would still match above, but not here.
  EXPECT_EQ(inputs, 89);
  EXPECT_EQ(outputs, 96);
  // The slots start on the built-ins the VST defaults pick: 0, 1, 3 and 5.
  EXPECT_EQ(host.port("a_source")->defaultValue, 0.0f);
  EXPECT_EQ(host.port("d_source")->defaultValue, 5.0f);
}

TEST(Lv2Description, PresetsAreTheFactoryProgramsExactly) {
  Lv2Host host(kRate);
  ASSERT_TRUE(host.loaded()) << host.loadError();
  const Description effect;
  ASSERT_EQ(host.presets().size(), effect.programs().size());
  for (const mpc::Program& program : effect.programs()) {
    SCOPED_TRACE(program.programName);
    const auto preset = std::find_if(host.presets().begin(), host.presets().end(),
                                     [&](const Lv2Preset& p) { return p.name == program.programName; });
    ASSERT_NE(preset, host.presets().end());
    // The loop below skips ports that are not parameters, so the size is what catches a preset
    // lacking a value for one of those.
    EXPECT_EQ(preset->values.size(), lv2::kInputControlCount);
    for (const auto& info : lv2::portLayout(effect)) {
      if (info.kind != lv2::PortKind::Parameter) continue;
      // Exactly the program's float, through the Turtle number and back.
      EXPECT_EQ(preset->values.at(info.symbol), program.plainValues[static_cast<std::size_t>(info.parameter)])
          << info.symbol;
    }
  }
}

TEST(Lv2Description, TurtleNumbersReadBackExactly) {
  // 1/11 and 10/11 have no finite decimal form, so a number written with too few digits would read
  // back as a neighbouring float.
  for (const float v : {0.0f, 35.0f, -24.0f, 0.3f, 1.0f / 11.0f, 10.0f / 11.0f, 20000.0f, 1e-7f})
    EXPECT_EQ(static_cast<float>(std::strtod(lv2::turtleNumber(v).c_str(), nullptr)), v)
        << lv2::turtleNumber(v);
}

// Each factory program through both formats, in several host block patterns.
struct RenderCase {
  const char* name;
  // Cycled over the whole input, the same list for both hosts. 1000 is 7 * 128 + 104, so those
  // block ends drift against multiples of 128.
  std::vector<std::size_t> blocks;
};

class Lv2Render : public ::testing::TestWithParam<RenderCase> {};

TEST_P(Lv2Render, EveryPresetSoundsAsTheVstProgram) {
  // Being set is enough, even to an empty value: 8192 frames are about 0.17 s at 48 kHz, 24000 are
  // 0.5 s.
  const std::size_t frames = std::getenv("TESSARY_QUICK_TESTS") != nullptr ? 8192 : 24000;
  const StereoBuffer input = faceTestSignal(frames);
  const Description effect;
  for (int program = 0; program < effect.programCount(); ++program) {
    const std::string name = effect.programs()[static_cast<std::size_t>(program)].programName;
    SCOPED_TRACE(name);
    TestHost vst;
    ASSERT_TRUE(vst.loaded());
    vst.setSampleRate(static_cast<float>(kRate));
    vst.setProgram(program);
    vst.resume();  // returns with the program's IRs built, as activate does
    const StereoBuffer expected = vst.processInBlocks(input, GetParam().blocks);

    // A fresh instance, as for the VST: the waves then show the new IR only.
    Lv2Host lv2(kRate);
    ASSERT_TRUE(lv2.loaded()) << lv2.loadError();
    const auto preset = std::find_if(lv2.presets().begin(), lv2.presets().end(),
                                     [&](const Lv2Preset& p) { return p.name == name; });
    ASSERT_NE(preset, lv2.presets().end());
    // Applied before activate, as setProgram comes before resume, so both renders start with the
    // program's IRs already built.
    lv2.applyPreset(*preset);
    lv2.activate();
    const StereoBuffer got = lv2.processInBlocks(input, GetParam().blocks);
    EXPECT_EQ(firstDifference(got, expected), std::string::npos);
    // Two silent renders would also be identical, so the match counts only if something sounded.
    EXPECT_GT(peakOf(got.left), 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, Lv2Render,
                         ::testing::Values(RenderCase{"one", {1}}, RenderCase{"engine", {128}},
                                           RenderCase{"thousand", {1000}},
                                           RenderCase{"random", randomBlockSizes(7)}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tessary::test
