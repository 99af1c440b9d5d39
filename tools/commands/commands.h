#pragma once
// The subcommands of `tessary`, one file each. Each returns the process exit code
// and throws std::runtime_error for a failure a person must hear about.

#include "tools/commands/arguments.h"

namespace tessary {

int runInfo(const Options& options);
int runRender(const Options& options);
int runImpulseResponse(const Options& options);
int runDemo(const Options& options);
int runBench(const Options& options);
int runLibrary(const Options& options);

}  // namespace tessary
