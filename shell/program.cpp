/*
 * Runs the program from opening the log to the exit code. The diagnostic hook is set before the
 * catalogs load, so that problems found while loading can reach the log.
 */
#include "shell/program.h"

#include <windows.h>

#include "catalogs/embedded.h"
#include "shell/application.h"
#include "shell/debug_log.h"
#include "shell/main_window.h"

namespace shell {

int RunProgram() {
  OpenDebugLog();
  SetCatalogDiagnosticHook([](std::string_view title, std::string_view message) {
    DebugLog(title);
    DebugLog(message);
    DebugLogStackTrace();
  });
  Application& app = App();
  try {
    // Every named text is translated before any window exists.
    LoadEmbeddedCatalogs();
    app.Initialize();
    app.SetMainWindow(CreateMainWindow());
    if (HWND main = app.MainWindowHandle()) {
      ShowWindow(main, SW_SHOWDEFAULT);
      UpdateWindow(main);
    }
    app.RunEventLoop();
    app.DestroyWindows();
  } catch (...) {
    // An exception from any step in the try block lands here, skipping the remaining steps,
    // DestroyWindows included; ExitCode is still returned.
    LastChanceHandler(std::current_exception(), nullptr);
  }
  return app.ExitCode;
}

}  // namespace shell
