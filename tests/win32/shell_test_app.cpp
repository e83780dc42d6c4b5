// A small windowed program on the shell with a stub main window. Switches
// make it misbehave in the ways the shell must survive; only this test
// program has them.
#include <windows.h>

#include <string>

#include "catalogs/erro.h"
#include "shell/application.h"
#include "shell/main_window.h"

namespace {

bool HasSwitch(const wchar_t* name) { return wcsstr(GetCommandLineW(), name) != nullptr; }

constexpr UINT kRaise = WM_APP + 1;
constexpr UINT_PTR kNestedTimer = 7;

class StubWindow : public shell::BaseWindow {
 public:
  const char* ClassName() const override { return "TfrmStub"; }

 protected:
  void FormCreate() override {
    if (HasSwitch(L"--create-error")) throw TErro("Falha ao criar");
    // Raised once the loop runs, as a click handler would.
    if (HasSwitch(L"--error-click") || HasSwitch(L"--nested-error") || HasSwitch(L"--abort-kind")) {
      PostMessageW(Handle(), kRaise, 0, 0);
    }
    if (HasSwitch(L"--close-now")) PostMessageW(Handle(), WM_CLOSE, 0, 0);
  }

  void FormClose(shell::CloseAction&) override {
    if (HasSwitch(L"--close-error") && !close_failed_) {
      close_failed_ = true;
      throw TErro("N\xC3\xA3o foi poss\xC3\xADvel gravar");
    }
  }

  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == kRaise) {
      if (HasSwitch(L"--abort-kind")) {
        PostMessageW(Handle(), WM_CLOSE, 0, 0);
        throw TErro("Opera\xC3\xA7\xC3\xA3o abortada", TTipoErro::Abortar);
      }
      // The timer fires while the report is open: an error during the
      // error handling.
      if (HasSwitch(L"--nested-error")) SetTimer(Handle(), kNestedTimer, 100, nullptr);
      throw TErro("Filtro inv\xC3\xA1lido");
    }
    if (msg == WM_TIMER && wparam == kNestedTimer) {
      KillTimer(Handle(), kNestedTimer);
      throw TErro("Segundo erro");
    }
    return BaseWindow::HandleMessage(msg, wparam, lparam);
  }

 private:
  bool close_failed_ = false;
};

}  // namespace

namespace shell {

std::unique_ptr<BaseWindow> CreateMainWindow() {
  if (HasSwitch(L"--broken-window")) throw TErro("Descri\xC3\xA7\xC3\xA3o danificada");
  auto window = std::make_unique<StubWindow>();
  WindowSpec spec{L"ZrShellStub", "Stub"};
  spec.x = 40;
  spec.y = 40;
  spec.width = 320;
  spec.height = 200;
  window->Create(spec);
  return window;
}

}  // namespace shell
