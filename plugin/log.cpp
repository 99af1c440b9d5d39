/*
 * Forwards printf-style arguments to stderr between a fixed prefix and a newline.
 */
#include "plugin/log.h"

#include <cstdarg>
#include <cstdio>

namespace mpc {

void pluginLog(const char* format, ...) {
  std::fputs("[plugin] ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  // Callers' formats need no newline of their own.
  std::fputc('\n', stderr);
}

}  // namespace mpc
