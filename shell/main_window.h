// The hook through which the program entry makes its main window. Defined by
// the window layer (and by a stub in the shell's tests).
#pragma once

#include <memory>

#include "shell/base_window.h"

namespace shell {

// Builds the main window: its system window created, still hidden, and its
// creation handler already run through BaseWindow::Create (an error there is
// reported and construction goes on). An error outside the creation handler
// is thrown: the entry then hands it to LastChanceHandler, which reports it
// and ends the program with 217. Any global reference to the window that the
// window layer keeps must be cleared on that path.
std::unique_ptr<BaseWindow> CreateMainWindow();

}  // namespace shell
