#pragma once

#include "plugin/plugin.h"

namespace tessary {

// Defines the six factory programs over parameters 0..100 (needs the parameters
// already added). Applies none of them. A face's instantiating thread, from the
// constructor only: allocates.
void addFactoryPrograms(mpc::Plugin& plugin);

}  // namespace tessary
