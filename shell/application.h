// The application object: one per process. It owns the main window, runs the
// event loop, and is the one place where errors that escaped a handler are
// reported (the error report with OK and Abort) or end the program.
#pragma once

#include <windows.h>

#include <exception>
#include <memory>
#include <string>

namespace shell {

class BaseWindow;

// Who caught an error, as told to HandleError and LastChanceHandler: the
// event loop (kSenderApplication), a window being created (that window's
// class name, e.g. "TfrmMain"), or a window's message handler (nullptr).
inline constexpr const char* kSenderApplication = "TApplication";

class Application {
 public:
  // Installs LastChanceHandler for errors that escape everything.
  Application();
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // On from creation: each step of the event loop, each delivered message
  // and the creation of windows catch errors and pass them to HandleError.
  bool CatchErrors = true;
  // Set at the end of Initialize; the error report is shown only while set.
  bool Initialized = false;
  // Set while HandleError runs; a second error in that time ends the program.
  bool HandlingError = false;
  // Set when the user chooses Abort; nothing is reported afterwards.
  bool NoErrorMessages = false;
  // Set by Terminate; ends RunEventLoop after the message being handled.
  bool Terminated = false;
  int ExitCode = 0;

  // Starts the window layer, sets Initialized and loads "MAINICON".
  void Initialize();
  // The application icon (large and small), nullptr before Initialize.
  HICON Icon() const { return icon_; }
  HICON SmallIcon() const { return small_icon_; }

  // The main window: the first window made; closing it ends the program.
  void SetMainWindow(std::unique_ptr<BaseWindow> window);
  BaseWindow* MainWindow() const { return main_window_.get(); }
  HWND MainWindowHandle() const;

  // Delivers messages until Terminated is set. An error that escapes a loop
  // step goes to HandleError with kSenderApplication.
  void RunEventLoop();
  // The termination request: sets Terminated (exit code unchanged) and wakes
  // the loop so it returns after the current message.
  void Terminate();

  // Called with the current error by every place that catches one.
  void HandleError(std::exception_ptr error, const char* sender);

  // Destroys the windows the application owns (their close handlers do not
  // run). Part of the exit sequence.
  void DestroyWindows();

  // Ends the process now through the exit sequence, with `exit_code`.
  [[noreturn]] void Halt(int exit_code);

 private:
  std::unique_ptr<BaseWindow> main_window_;
  HICON icon_ = nullptr;
  HICON small_icon_ = nullptr;
};

// The one application object.
Application& App();

// Process-wide: set when the program ends from within the error handling
// (Abort, nested error).
bool HaltingProgram();

// The program file's name without folder and extension: the dialog title of
// the error report ("ZReplace").
std::string ApplicationTitle();

// The report dialog: the message (mended to valid UTF-8, with a full stop),
// then the named text offering OK and Abort. Abort halts with exit code 0.
void ShowErrorReport(std::exception_ptr error);

// Receives an error that escaped every handler (start-up, the main program
// outside the loop, the exit sequence). Ends the program: 217, or 0 when the
// error handling itself was already halting.
[[noreturn]] void LastChanceHandler(std::exception_ptr error, const char* sender);

// The exception firewall every Win32 callback needs: nothing thrown crosses
// the callback's frame. What `body` throws is handed to HandleError with no
// sender, and `on_error` is returned instead.
template <class R, class F>
R Guarded(F&& body, R on_error) noexcept {
  try {
    return body();
  } catch (...) {
    App().HandleError(std::current_exception(), nullptr);
  }
  return on_error;
}

template <class F>
void Guarded(F&& body) noexcept {
  try {
    body();
  } catch (...) {
    App().HandleError(std::current_exception(), nullptr);
  }
}

}  // namespace shell
