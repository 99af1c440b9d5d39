// Hosts set LC_NUMERIC; numbers typed and shown must read as in the C locale anyway.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "effect/parameter_layout.h"
#include "tests/host/test_host.h"

namespace {

using tessary::test::TestHost;

// Sets a comma locale for the test's length; skipped where none is installed.
struct CommaLocale : ::testing::Test {
  void SetUp() override {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    saved = current != nullptr ? current : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
      if (std::setlocale(LC_NUMERIC, name) != nullptr) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        if (std::string(text) == "1,5") return;
      }
    std::setlocale(LC_NUMERIC, saved.c_str());
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  void TearDown() override { std::setlocale(LC_NUMERIC, saved.c_str()); }
  std::string saved;
};

TEST_F(CommaLocale, TypedAndShownNumbersUseThePoint) {
  TestHost host;
  ASSERT_TRUE(host.loaded());
  const struct {
    int32_t index;
    const char* typed;
    const char* shown;
  } cases[] = {
      {tessary::kParamMaster, "-6.5", "-6.5"}, {tessary::kParamMaster, "  -1.25e1xyz", "-12.5"},
      {tessary::kParamXMorph, "0.75", "0.75"}, {tessary::slotParam(0, tessary::kSlotPitch), "3.5", "3.5"},
      {tessary::kParamMix, "42.5", "42"},  // 0 decimals; 42.5 stored, shown rounded to even
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(host.setParameterText(c.index, c.typed)) << c.typed;
    EXPECT_EQ(host.paramDisplay(c.index), c.shown) << c.typed;
  }
  EXPECT_NEAR(host.parameter(tessary::kParamMix), 0.425f, 1e-6f) << "42.5 is not read as 42";
  EXPECT_TRUE(host.setParameterText(tessary::kParamMaster, "-6,5"));
  EXPECT_EQ(host.paramDisplay(tessary::kParamMaster), "-6.0") << "a comma ends the number";
}

}  // namespace
