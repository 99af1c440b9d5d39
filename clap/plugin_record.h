#pragma once
// The plug-in record's functions, shared by every instance.

#include "clap/clap_abi.h"

namespace tessary::clap {

// Main thread, at creation: points the record's functions at ours.
void fillPluginRecord(Plugin& record);

}  // namespace tessary::clap
