#pragma once

#include "plugin/plugin.h"

namespace tessary {

// Adds Tessary's 197 parameters in the order of parameter_layout.h, then checks
// the count (a mismatch is logged, construction goes on). A face's instantiating
// thread, from the constructor only: allocates.
void addTessaryParameters(mpc::Plugin& plugin);

}  // namespace tessary
