// The system's folder chooser, modal over `dono`.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// Starts at `inicial` when it names a folder (else at the chooser's own
// default place) and returns the chosen folder's full path exactly as the
// system gives it, or nothing when cancelled.
std::optional<std::string> EscolherPasta(HWND dono, const std::string& titulo, const std::string& inicial);
