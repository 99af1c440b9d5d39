// The plug-in's one exported symbol and the C callbacks of its descriptor.
// No exception leaves a callback: a failed instantiation answers null, a
// failed call elsewhere does nothing.
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include <cstring>
#include <new>

#include "lv2/instance.h"
#include "lv2/uris.h"

namespace {

using tessary::lv2::Instance;

Instance* instanceOf(LV2_Handle handle) { return static_cast<Instance*>(handle); }

// Instantiation thread.
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
  try {
    return new Instance(rate, features);
  } catch (...) {
    return nullptr;
  }
}

// Audio thread: stores the pointer.
void connectPort(LV2_Handle handle, uint32_t port, void* data) { instanceOf(handle)->connect(port, data); }

// Instantiation thread: may wait for the worker.
void activate(LV2_Handle handle) {
  try {
    instanceOf(handle)->activate();
  } catch (...) {
  }
}

// Audio thread: no allocation, no locks, no waiting.
void run(LV2_Handle handle, uint32_t frames) {
  try {
    instanceOf(handle)->run(frames);
  } catch (...) {
  }
}

// Instantiation thread: nothing to stop; the next activate starts afresh.
void deactivate(LV2_Handle) {}

// Instantiation thread: joins the effect's worker.
void cleanup(LV2_Handle handle) { delete instanceOf(handle); }

// Host's worker thread.
LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle respondHandle, uint32_t size, const void* data) {
  try {
    return instanceOf(handle)->work(respond, respondHandle, size, data);
  } catch (...) {
    return LV2_WORKER_ERR_NO_SPACE;
  }
}

// Audio thread.
LV2_Worker_Status workResponse(LV2_Handle handle, uint32_t size, const void* data) {
  return instanceOf(handle)->workResponse(size, data);
}

// Host thread beside run.
LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle stateHandle,
                      uint32_t flags, const LV2_Feature* const* features) {
  try {
    return instanceOf(handle)->save(store, stateHandle, flags, features);
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

// Instantiation thread.
LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle stateHandle, uint32_t flags, const LV2_Feature* const* features) {
  try {
    return instanceOf(handle)->restore(retrieve, stateHandle, flags, features);
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

const LV2_Worker_Interface kWorkerInterface = {work, workResponse, nullptr};
const LV2_State_Interface kStateInterface = {save, restore};

// Any thread.
const void* extensionData(const char* uri) {
  if (std::strcmp(uri, LV2_WORKER__interface) == 0) return &kWorkerInterface;
  if (std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
  return nullptr;
}

const LV2_Descriptor kDescriptor = {
    tessary::lv2::kPluginUri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData};

}  // namespace

// Any thread (discovery): the one plug-in of this binary.
extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
