// The diagnostic log of the error handling: off unless the command line
// holds "--debug-log=FILE" or the environment variable "<exe name>_debuglog"
// names a file. Lines "YYYY-MM-DD hh:mm:ss.mmm text", appended.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// Chooses the log's destination from the command line and the environment.
void OpenDebugLog();

// Writes one line (several when `text` holds line breaks).
void DebugLog(std::string_view text);

// Writes the calling thread's stack as module+offset lines.
void DebugLogStackTrace();

// The line prefix for a local time: "YYYY-MM-DD hh:mm:ss.mmm ".
std::string LogTimestamp(int year, int month, int day, int hour, int minute, int second, int millis);

}  // namespace shell
