// The exported entry and the plug-in factory: one plug-in, Tessary.
#include <cstring>
#include <new>

#include "clap/clap_abi.h"
#include "clap/factory_presets.h"
#include "clap/instance.h"

namespace tessary::clap {

namespace {

// The record carries no count, so the nullptr must stay last and new words go before it.
constexpr const char* kFeatures[] = {"audio-effect", "reverb", "stereo", nullptr};

constexpr PluginDescriptor kDescriptor{kInterfaceVersion,
                                       kPluginId,
                                       "Tessary",
                                       "BRAVELUND",
                                       "",
                                       "",
                                       "",
                                       "1.0.0",
                                       "Stereo convolution reverb: four IR slots blended on an X/Y pad",
                                       kFeatures};

uint32_t pluginCount(const PluginFactory*) { return 1; }

// Any index but 0 gives null, in step with the count of one above.
const PluginDescriptor* descriptorAt(const PluginFactory*, uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}

// Main thread: the record only; init builds the effect.
const Plugin* createPlugin(const PluginFactory*, const Host* host, const char* pluginId) {
  // The id is compared by content, since the host may pass its own copy of the string.
  if (host == nullptr || pluginId == nullptr || std::strcmp(pluginId, kPluginId) != 0) return nullptr;
  // With nothrow, a failed allocation becomes a null return instead of an exception crossing the
  // host's C call.
  auto* instance = new (std::nothrow) Instance(host, kDescriptor);
  if (instance == nullptr) return nullptr;
  // The record is a member of the Instance, so this pointer is valid only while that object lives.
  return instance->record();
}

constexpr PluginFactory kFactory{pluginCount, descriptorAt, createPlugin};

bool entryInit(const char*) { return true; }

void entryDeinit() {}

const void* factory(const char* id) {
  if (id == nullptr) return nullptr;
  if (std::strcmp(id, kPluginFactoryId) == 0) return &kFactory;
  // The final and the draft id get the same record, so older hosts find the presets too.
  if (std::strcmp(id, kPresetDiscoveryFactoryId) == 0 || std::strcmp(id, kPresetDiscoveryFactoryIdDraft) == 0)
    return &presetDiscoveryFactory();
  return nullptr;
}

}  // namespace

}  // namespace tessary::clap

// C linkage keeps the symbol name unmangled, and default visibility keeps it exported even when
// the build hides symbols.
extern "C" __attribute__((visibility("default")))
const tessary::clap::PluginEntry clap_entry{tessary::clap::kInterfaceVersion, tessary::clap::entryInit,
                                            tessary::clap::entryDeinit, tessary::clap::factory};
