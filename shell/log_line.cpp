/*
 * Pads every field with zeros, so 7 milliseconds become "007" and log lines sort by time as text.
 */
#include <cstdio>

#include "shell/debug_log.h"

namespace shell {

std::string LogTimestamp(int year, int month, int day, int hour, int minute, int second, int millis) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", year, month, day, hour, minute,
                second, millis);
  return buffer;
}

}  // namespace shell
