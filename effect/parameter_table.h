#pragma once

#include "plugin/plugin.h"

namespace tessary {

// Adds Tessary's 197 parameters in the order of parameter_layout.h, then checks
// the count (a mismatch is logged, construction goes on). Constructor only.
void addTessaryParameters(mpc::Plugin& plugin);

}  // namespace tessary
