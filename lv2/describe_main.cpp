// The build's description tool: writes the bundle's Turtle files into the
// folder given as its argument, from the same parameter table and programs
// the plug-in is built from.
#include <cstdio>
#include <fstream>
#include <string>

#include "effect/factory_programs.h"
#include "effect/parameter_table.h"
#include "lv2/description.h"

namespace {

// Tessary's parameters and programs without its engine and worker.
class EffectDescription final : public mpc::Plugin {
 public:
  EffectDescription() {
    describe({.effectName = "Tessary", .vendorName = "BRAVELUND"});
    tessary::addTessaryParameters(*this);
    tessary::addFactoryPrograms(*this);
  }
  void process(const mpc::ProcessData&) override {}
};

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BUNDLE_FOLDER BINARY_NAME\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const EffectDescription effect;
  const tessary::lv2::BundleText text = tessary::lv2::describeBundle(effect, argv[2]);
  if (!writeFile(folder + "/manifest.ttl", text.manifest) ||
      !writeFile(folder + "/tessary.ttl", text.plugin) || !writeFile(folder + "/presets.ttl", text.presets)) {
    std::fprintf(stderr, "cannot write the description into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
