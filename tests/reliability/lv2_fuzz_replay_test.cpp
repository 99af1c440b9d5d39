// The LV2 fuzz targets' checks in the ordinary suite: their checked-in seeds,
// every finding kept under fuzz/lv2/regressions/<target>/, and a short run of
// random mutations of the seeds. The state seeds hold what a host may hand
// back (the plug-in's own states, files of every kind, values past their
// ranges, wrong types, failing path mappings); each must restore and then
// save, restore and save to the same bytes.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fuzz/lv2/control_port_check.h"
#include "fuzz/lv2/state_restore_check.h"
#include "tests/reliability/fuzz_inputs.h"
#include "tests/reliability/reliability.h"

namespace tessary::test {
namespace {

// One host for the process: the plug-in's base folder is fixed at its first
// instance.
fuzz::Lv2FuzzHost& host() {
  static fuzz::Lv2FuzzHost instance;
  return instance;
}

Seeds inputsOf(const std::string& target) {
  Seeds inputs = filesUnder("fuzz/lv2/seeds/" + target);
  const Seeds found = regressions("lv2", target);
  inputs.insert(inputs.end(), found.begin(), found.end());
  return inputs;
}

TEST(Lv2FuzzReplay, ControlPortEvents) {
  const Seeds inputs = inputsOf("lv2_control_port");
  ASSERT_FALSE(inputs.empty());
  for (const auto& [name, bytes] : inputs)
    EXPECT_EQ(fuzz::checkControlInput(host(), bytes.data(), bytes.size()), "") << name;

  std::mt19937 random(2028);
  const int mutations = scaled(3000, 300);
  for (int m = 0; m < mutations; ++m) {
    const Bytes bytes = mutate(inputs, random);
    ASSERT_EQ(fuzz::checkControlInput(host(), bytes.data(), bytes.size()), "") << "mutation " << m;
  }
}

TEST(Lv2FuzzReplay, StateRestoreThenSaveIsAFixedPoint) {
  const Seeds inputs = inputsOf("lv2_state_restore");
  ASSERT_FALSE(inputs.empty());
  for (const auto& [name, bytes] : inputs)
    EXPECT_EQ(fuzz::checkStateInput(host(), bytes.data(), bytes.size()), "") << name;

  // Each input waits twice for the effect to build its IRs: a few only.
  std::mt19937 random(2029);
  const int mutations = scaled(40, 8);
  for (int m = 0; m < mutations; ++m) {
    const Bytes bytes = mutate(inputs, random);
    ASSERT_EQ(fuzz::checkStateInput(host(), bytes.data(), bytes.size()), "") << "mutation " << m;
  }
}

}  // namespace
}  // namespace tessary::test
