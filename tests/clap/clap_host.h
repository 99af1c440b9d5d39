#pragma once
// A small CLAP host for tests: it opens the built Tessary.clap with dlopen, finds
// clap_entry, creates the plug-in through the factory and drives it as a CLAP host
// does, through the plug-in record and its extensions only.
//
//   tessary::test::ClapHost host;            // loads Tessary.clap, init done
//   ASSERT_TRUE(host.loaded()) << host.loadError();
//   host.activate(48000.0, 1024);            // waits for the IRs, like a VST resume
//   host.queueValue(tessary::kParamMix, 1.0);
//   tessary::test::StereoBuffer out = host.processInBlocks(input, {128});
//
// Values are CLAP values: plain for stepped parameters, normalised otherwise.
// Every member is called from the thread that owns the object, which stands for
// both the host's main thread and its audio thread; processBlock is the audio
// thread's and allocates nothing of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clap/clap_abi.h"
#include "tests/host/test_host.h"

namespace tessary::test {

class ClapHost {
 public:
  explicit ClapHost(const std::string& path = pluginPath());
  ~ClapHost();
  ClapHost(const ClapHost&) = delete;
  ClapHost& operator=(const ClapHost&) = delete;

  // The Tessary.clap of this build.
  static const char* pluginPath();

  bool loaded() const { return plugin_ != nullptr; }
  const std::string& loadError() const { return loadError_; }
  const clap::PluginEntry& entry() const { return *entry_; }
  const clap::PluginFactory& factory() const { return *factory_; }
  const clap::Plugin& plugin() const { return *plugin_; }

  // The plug-in's extension `id`, or null.
  template <typename Extension>
  const Extension* extension(const char* id) const {
    return static_cast<const Extension*>(plugin_->getExtension(plugin_, id));
  }

  bool activate(double rate, uint32_t maxFrames);
  void deactivate();

  uint32_t paramCount() const;
  std::optional<clap::ParamInfo> paramInfo(uint32_t index) const;
  double value(clap::Id id) const;
  // value_to_text; nullopt when the plug-in refuses.
  std::optional<std::string> text(clap::Id id, double value) const;
  // text_to_value; nullopt when the plug-in refuses.
  std::optional<double> valueOf(clap::Id id, const std::string& text) const;
  // Hands the queued changes over through params.flush.
  void flush();

  std::vector<uint8_t> saveState() const;
  bool loadState(const std::vector<uint8_t>& bytes) const;
  bool setRenderMode(clap::RenderMode mode) const;

  // What the preset provider lists, as an indexing host receives it.
  struct PresetListing {
    std::string name;
    std::string loadKey;
    std::vector<std::string> pluginIds;  // "abi:id"
    uint32_t flags = 0;
  };
  struct PresetIndex {
    std::vector<clap::PresetLocation> locations;  // names and locations not kept
    std::vector<PresetListing> presets;
    bool listed = false;  // the provider's metadata call answered true
  };
  // Indexes the presets of the discovery factory `factoryId` at each location the
  // provider declares; empty without such a factory.
  PresetIndex indexPresets(const char* factoryId = clap::kPresetDiscoveryFactoryId) const;
  // preset-load's from_location; the host counts the loads the plug-in reports.
  bool loadPreset(const char* loadKey, uint32_t locationKind = clap::kPresetLocationPlugin) const;
  int presetsLoaded() const { return presetsLoaded_; }

  // A parameter value event for the next process call (or flush), at `time`.
  void queueValue(clap::Id id, double value, uint32_t time = 0);

  // One process call on these channels with the queued events, which it consumes.
  // Called from the audio thread: allocates nothing.
  clap::ProcessStatus processBlock(float* const in[2], float* const out[2], uint32_t frames);
  // Processes `input` in host blocks whose lengths cycle through `blockSizes`; the
  // queued events go with the first block.
  StereoBuffer processInBlocks(const StereoBuffer& input, const std::vector<std::size_t>& blockSizes);

  // The parameter values the plug-in reported since the last call, in order.
  std::vector<clap::ParamValueEvent> takeReported();

  // How often the plug-in asked the host to read the parameter values again.
  int valueRescans() const { return valueRescans_; }

 private:
  static const void* hostExtension(const clap::Host* host, const char* id);
  static void hostRescan(const clap::Host* host, uint32_t flags);
  static uint32_t eventCount(const clap::InputEvents* list);
  static const clap::EventHeader* eventAt(const clap::InputEvents* list, uint32_t index);
  static bool pushEvent(const clap::OutputEvents* list, const clap::EventHeader* event);

  void* library_ = nullptr;
  const clap::PluginEntry* entry_ = nullptr;
  const clap::PluginFactory* factory_ = nullptr;
  const clap::Plugin* plugin_ = nullptr;
  bool active_ = false;
  std::string loadError_;
  clap::Host host_{};
  clap::HostParams hostParams_{};
  int valueRescans_ = 0;
  clap::HostPresetLoad hostPresets_{};
  int presetsLoaded_ = 0;
  std::vector<clap::ParamValueEvent> queued_;
  clap::InputEvents events_{};
  std::vector<clap::ParamValueEvent> reported_;
  clap::OutputEvents out_{};
};

}  // namespace tessary::test
