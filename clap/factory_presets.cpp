/*
 * Offers the factory programs to a host's preset browser without starting the effect. The host
 * creates a provider and calls its init, which reads the program names and declares one location
 * inside the plug-in; a later metadata call walks the names and gives each its index as load key.
 * The key comes back through factoryProgramOf, which must accept the same spelling the listing
 * produced. Init has to come before listing, because the names are empty until then.
 */
#include "clap/factory_presets.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "clap/instance.h"
#include "effect/factory_programs.h"
#include "effect/parameter_table.h"

namespace tessary::clap {

namespace {

constexpr PresetProviderDescriptor kProviderDescriptor{kInterfaceVersion, "com.bravelund.tessary.programs",
                                                       "Tessary factory programs", "BRAVELUND"};

// The parameter table and the programs alone, without an engine or a worker: the
// indexer wants the names fast.
class ProgramTable final : public mpc::Plugin {
 public:
  ProgramTable() {
    addTessaryParameters(*this);
    addFactoryPrograms(*this);
  }
  void process(const mpc::ProcessData&) override {}
};

// The host holds only the embedded record; providerData leads back to the whole object, which must
// therefore stay at one address.
struct Provider {
  PresetProvider record{};
  const PresetIndexer* indexer = nullptr;
  std::vector<std::string> names;
};

Provider* providerOf(const PresetProvider* provider) {
  return provider == nullptr ? nullptr : static_cast<Provider*>(provider->providerData);
}

bool initProvider(const PresetProvider* record) {
  Provider* provider = providerOf(record);
  if (provider == nullptr || provider->indexer == nullptr || provider->indexer->declareLocation == nullptr)
    return false;
  // The names are copied out because the table dies with this block, and nothing may throw into
  // the host's C code.
  try {
    const ProgramTable table;
    for (const mpc::Program& program : table.programs()) provider->names.push_back(program.programName);
  } catch (...) {
    return false;
  }
  const PresetLocation location{kPresetIsFactoryContent, "Tessary factory programs", kPresetLocationPlugin,
                                nullptr};
  return provider->indexer->declareLocation(provider->indexer, &location);
}

// Frees what createProvider allocated; a null record is harmless, as delete ignores null.
void destroyProvider(const PresetProvider* record) { delete providerOf(record); }

bool listPresets(const PresetProvider* record, uint32_t locationKind, const char* location,
                 const PresetMetadataReceiver* receiver) {
  const Provider* provider = providerOf(record);
  if (provider == nullptr || receiver == nullptr || locationKind != kPresetLocationPlugin ||
      location != nullptr)
    return false;
  const UniversalPluginId plugin{"clap", kPluginId};
  for (std::size_t i = 0; i < provider->names.size(); ++i) {
    // The key lives for one pass of the loop only, so the receiver has to copy it if it keeps it.
    const std::string key = std::to_string(i);
    // A refusal ends the listing early but still counts as success.
    if (!receiver->beginPreset(receiver, provider->names[i].c_str(), key.c_str())) break;
    receiver->addPluginId(receiver, &plugin);
    receiver->setFlags(receiver, kPresetIsFactoryContent);
  }
  return true;
}

const void* providerExtension(const PresetProvider*, const char*) { return nullptr; }

uint32_t providerCount(const PresetDiscoveryFactory*) { return 1; }

const PresetProviderDescriptor* providerDescriptor(const PresetDiscoveryFactory*, uint32_t index) {
  return index == 0 ? &kProviderDescriptor : nullptr;
}

const PresetProvider* createProvider(const PresetDiscoveryFactory*, const PresetIndexer* indexer,
                                     const char* providerId) {
  if (indexer == nullptr || providerId == nullptr || std::strcmp(providerId, kProviderDescriptor.id) != 0)
    return nullptr;
  auto* provider = new (std::nothrow) Provider;
  if (provider == nullptr) return nullptr;
  provider->indexer = indexer;
  // The provider pointer goes in as providerData, which is what providerOf reads back.
  provider->record = {&kProviderDescriptor, provider,    initProvider,
                      destroyProvider,      listPresets, providerExtension};
  return &provider->record;
}

constexpr PresetDiscoveryFactory kFactory{providerCount, providerDescriptor, createProvider};

}  // namespace

const PresetDiscoveryFactory& presetDiscoveryFactory() { return kFactory; }

std::optional<int32_t> factoryProgramOf(uint32_t locationKind, const char* loadKey, int32_t programCount) {
  if (locationKind != kPresetLocationPlugin || loadKey == nullptr) return std::nullopt;
  // Exactly the keys listPresets gives: decimal, no sign, no leading zero.
  const std::size_t length = std::strlen(loadKey);
  // Four digits at most keep the sum below 10000, so it can't overflow; "0" passes while "05" is
  // refused.
  if (length == 0 || length > 4 || (length > 1 && loadKey[0] == '0')) return std::nullopt;
  int32_t index = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (loadKey[i] < '0' || loadKey[i] > '9') return std::nullopt;
    // For "12" the index goes 0, 1, 12; with six programs the check below then refuses it.
    index = index * 10 + (loadKey[i] - '0');
  }
  if (index >= programCount) return std::nullopt;
  return index;
}

}  // namespace tessary::clap
