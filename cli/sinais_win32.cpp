#include <windows.h>

#include "cli/sinais.h"
#include "engine/execucao/interrupcao.h"

namespace cli {

namespace {

// The reasons as the POSIX build numbers them, so the exit codes agree:
// 130 after Ctrl+C or Ctrl+Break, 129 when the console goes away.
constexpr int kInterrupcao = 2;
constexpr int kDesligamento = 1;

HANDLE encerrada = nullptr;  // set once the run has cleaned up

// Runs on a thread of its own that Windows starts for each event.
BOOL WINAPI AoEvento(DWORD evento) {
  switch (evento) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: PedirInterrupcao(kInterrupcao); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      PedirInterrupcao(kDesligamento);
      // Windows ends the process as soon as this returns: the run must
      // first put its files in place and remove its temporaries.
      if (encerrada != nullptr) WaitForSingleObject(encerrada, INFINITE);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void InstalarSinais() {
  encerrada = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(AoEvento, TRUE);
}

void ExecucaoEncerrada() {
  if (encerrada != nullptr) SetEvent(encerrada);
}

}  // namespace cli
