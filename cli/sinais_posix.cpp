#include <signal.h>

#include <initializer_list>

#include "cli/sinais.h"
#include "engine/execucao/interrupcao.h"

namespace cli {

namespace {

void AoSinal(int sinal) { PedirInterrupcao(sinal); }

}  // namespace

void InstalarSinais() {
  struct sigaction acao {};
  acao.sa_handler = AoSinal;
  sigemptyset(&acao.sa_mask);
  // The run's own calls go on; it looks at the flag between files.
  acao.sa_flags = SA_RESTART;
  for (int sinal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction anterior {};
    if (::sigaction(sinal, &acao, &anterior) == 0 && anterior.sa_handler == SIG_IGN)
      ::sigaction(sinal, &anterior, nullptr);
  }
  ::signal(SIGPIPE, SIG_IGN);
}

void ExecucaoEncerrada() {}

}  // namespace cli
