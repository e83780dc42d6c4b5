/*
 * Runs the message loop and decides what becomes of an exception: log it, show it, or end the
 * process. Errors caught in the loop go to HandleError, which logs them and calls ShowErrorReport;
 * those that nobody caught arrive through the terminate handler at LastChanceHandler, which tries
 * HandleError once and then halts. Every deliberate exit passes through Halt, which destroys the
 * main window before closing COM. The state is shared through the single App() object and two
 * file-level flags.
 */
#include "shell/application.h"

#include <objbase.h>

#include <cstdlib>
#include <new>

#include "catalogs/erro.h"
#include "catalogs/texts.h"
#include "platform/files.h"
#include "shell/base_window.h"
#include "shell/debug_log.h"
#include "shell/error_text.h"
#include "shell/message_box.h"

namespace shell {

namespace {

// Set before a halt that starts in the error handling, so that LastChanceHandler ends with code 0
// if something throws on the way out.
bool halting_program = false;
// True only while a successful CoInitializeEx still needs its matching CoUninitialize.
bool com_started = false;

// Reported errors are logged and shown, Abort passes silently, and NotAnError is logged without a
// dialog.
enum class ErrorKind { Reported, Abort, NotAnError };

struct ErrorInfo {
  ErrorKind kind;
  std::string message;
  std::string reason = {};  // the system's words, when the error carries them
};

// Rethrows the error to sort it by type. The bad_alloc handler must stand before std::exception,
// its base class, or it would never be chosen.
ErrorInfo Describe(const std::exception_ptr& error) {
  // Terminate can be called with no exception active, which gives a null pointer; rethrowing that
  // is not allowed.
  if (!error) return {ErrorKind::NotAnError, {}};
  try {
    std::rethrow_exception(error);
  } catch (const TErro& e) {
    return {e.Tipo() == TTipoErro::Abortar ? ErrorKind::Abort : ErrorKind::Reported, e.Mensagem(),
            e.Detalhe()};
  } catch (const std::bad_alloc&) {
    return {ErrorKind::Reported, sysconst::soutofmemory.CurrentText};
  } catch (const std::exception& e) {
    return {ErrorKind::Reported, e.what()};
  } catch (...) {
    return {ErrorKind::NotAnError, {}};
  }
}

void OnTerminate() { LastChanceHandler(std::current_exception(), nullptr); }

}  // namespace

Application& App() {
  // Built on the first call, so the terminate handler is in place only from then on.
  static Application app;
  return app;
}

bool HaltingProgram() { return halting_program; }

Application::Application() { std::set_terminate(OnTerminate); }

Application::~Application() = default;

void Application::Initialize() {
  // The imaging component (message box pictures) and the folder chooser
  // are COM objects of this thread.
  com_started = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  Initialized = true;
  HINSTANCE self = GetModuleHandleW(nullptr);
  icon_ = static_cast<HICON>(
      LoadImageW(self, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  small_icon_ = static_cast<HICON>(LoadImageW(self, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), 0));
}

void Application::SetMainWindow(std::unique_ptr<BaseWindow> window) { main_window_ = std::move(window); }

HWND Application::MainWindowHandle() const { return main_window_ ? main_window_->Handle() : nullptr; }

void Application::RunEventLoop() {
  while (!Terminated) {
    // The try sits inside the outer loop, so after a reported error the next pass goes on with the
    // remaining messages.
    try {
      MSG msg;
      while (!Terminated && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          Terminate();
          break;
        }
        // Messages are often addressed to a child control; the top-level window above it gets the
        // first look. A message it takes is neither translated nor dispatched.
        BaseWindow* target = msg.hwnd ? BaseWindow::FromHandle(GetAncestor(msg.hwnd, GA_ROOT)) : nullptr;
        if (target && target->PreTranslateMessage(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      // Sleeps only once the queue is drained. Terminate posts WM_NULL so that this call returns
      // and the flag is tested again.
      if (!Terminated) WaitMessage();
    } catch (...) {
      HandleError(std::current_exception(), kSenderApplication);
    }
  }
}

void Application::Terminate() {
  Terminated = true;
  // Wakes a loop that is waiting; harmless when it is busy.
  PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
}

void Application::HandleError(std::exception_ptr error, const char* sender) {
  // An error raised during the handling below, for instance while the report is open, comes back
  // here and ends the program instead of stacking reports.
  if (HandlingError) {
    DebugLog("Exception while handling an exception; the program halts");
    halting_program = true;
    DebugLogStackTrace();
    Halt(0);
  }
  HandlingError = true;
  // Clears the flag on return and on an exception alike. Halt leaves through std::exit, which does
  // not unwind, so the flag then stays set.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{HandlingError};

  const ErrorInfo info = Describe(error);
  if (!NoErrorMessages) {
    if (info.kind == ErrorKind::Reported) {
      DebugLog(std::string("Exception") + (sender ? std::string(" (sender ") + sender + ")" : "") + ": " +
               info.message);
      // The system's reason stays out of the report, which keeps its words.
      if (!info.reason.empty()) DebugLog("Reason: " + info.reason);
      DebugLogStackTrace();
    } else if (info.kind == ErrorKind::NotAnError) {
      DebugLog("Exception object is not an error object");
      DebugLogStackTrace();
    }
  }
  // Makes a window that holds the mouse let go of it, for example in the middle of a drag, before
  // the report opens.
  if (HWND capture = GetCapture()) SendMessageW(capture, WM_CANCELMODE, 0, 0);
  if (info.kind == ErrorKind::Reported) ShowErrorReport(error);
}

void Application::DestroyWindows() { main_window_.reset(); }

void Application::Halt(int exit_code) {
  ExitCode = exit_code;
  // Windows go first, while COM is still available to their cleanup.
  DestroyWindows();
  if (com_started) {
    // Cleared before the call, so a second pass through Halt cannot uninitialize COM twice.
    com_started = false;
    CoUninitialize();
  }
  std::exit(exit_code);
}

std::string ApplicationTitle() { return TitleFromPath(plat::ExecutablePath()); }

void ShowErrorReport(std::exception_ptr error) {
  Application& app = App();
  if (app.NoErrorMessages) return;
  const std::string message = ReportMessage(Describe(error).message);
  // No dialog before Initialize or once termination was requested; HandleError has already logged
  // the error by then.
  if (app.Terminated || !app.Initialized) return;
  const MsgButton answer = ShowMessageBox(MsgKind::Error, ApplicationTitle(), ReportText(message),
                                          {MsgButton::Ok, MsgButton::Abort});
  if (answer == MsgButton::Abort) {
    // Both flags are set before Halt, so errors during the shutdown show no further report.
    app.NoErrorMessages = true;
    halting_program = true;
    app.Halt(0);
  }
}

void LastChanceHandler(std::exception_ptr error, const char* sender) {
  // Marks that one unhandled error is already being processed; a second one skips the report and
  // halts at once.
  static bool running = false;
  DebugLog("Unhandled exception");
  DebugLog(std::string("Sender: ") + (sender ? sender : "nil"));
  const ErrorInfo info = Describe(error);
  if (info.kind != ErrorKind::NotAnError) {
    DebugLog("Message: " + info.message);
    DebugLogStackTrace();
  }
  if (HaltingProgram() || running) App().Halt(0);
  running = true;
  App().HandleError(error, sender);
  // Reached only when HandleError returns, that is, when the user did not choose Abort and no
  // nested error halted first.
  App().Halt(217);
}

}  // namespace shell
