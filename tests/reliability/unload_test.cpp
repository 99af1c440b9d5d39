// A host that lets go of the library while an instance is still open: a plug-in
// scanner that leaves one instance behind and exits through dlclose (Qtractor's VST
// scanner does this). The instance's worker thread must not run on in unmapped code.
// Its own binary, so the child below is the first in its process to load the library.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/host/test_host.h"
#include "vst/vst_abi.h"

namespace tessary::test {
namespace {

intptr_t answerVersion(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == 1 ? 2400 : 0;  // audioMasterVersion; "unknown" to the rest
}

// Loads the plug-in, opens and resumes an instance, unloads the library with the
// instance open, and lets the worker run through several passes.
[[noreturn]] void unloadWithAnInstanceOpen() {
  void* library = dlopen(TestHost::pluginPath(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) std::_Exit(2);
  using Entry = vst::AEffect* (*)(vst::HostCallback);
  auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
  if (entry == nullptr) std::_Exit(3);
  vst::AEffect* effect = entry(answerVersion);
  if (effect == nullptr) std::_Exit(4);
  effect->dispatcher(effect, vst::kOpen, 0, 0, nullptr, 0.0f);
  effect->dispatcher(effect, vst::kSetSampleRate, 0, 0, nullptr, 48000.0f);
  effect->dispatcher(effect, vst::kMainsChanged, 0, 1, nullptr, 0.0f);
  dlclose(library);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::_Exit(0);
}

TEST(Unload, LibraryLetGoWithAnInstanceOpenKeepsTheProcessAlive) {
  EXPECT_EXIT(unloadWithAnInstanceOpen(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tessary::test
