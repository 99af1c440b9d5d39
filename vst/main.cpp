// The plug-in's one exported symbol.
#include "effect/tessary.h"
#include "vst/effect_face.h"

namespace {

mpc::Plugin* createTessary() { return new tessary::Tessary(); }

}  // namespace

// Host's loading thread: returns the effect record, or null (host too old, no memory,
// no worker thread). No exception leaves it.
extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(
    vst::HostCallback hostCallback) {
  return vst::pluginMain(hostCallback, &createTessary);
}
