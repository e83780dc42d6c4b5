#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/terminal.h"
#include "engine/execucao/interrupcao.h"

namespace cli {

std::vector<std::string> Argumentos(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool EntradaEhTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool SaidaEhTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

int LarguraTerminal() {
  struct winsize tamanho {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &tamanho) == 0 && tamanho.ws_col > 0) return tamanho.ws_col;
  return 80;
}

TEscrita Escrever(TFluxo fluxo, const std::string& texto) {
  int fd = fluxo == TFluxo::Saida ? STDOUT_FILENO : STDERR_FILENO;
  const char* dados = texto.data();
  std::size_t resta = texto.size();
  while (resta > 0) {
    ssize_t escritos = ::write(fd, dados, resta);
    if (escritos < 0 && errno == EINTR) continue;
    // SIGPIPE is ignored, so a reader that has gone shows here.
    if (escritos < 0 && errno == EPIPE) return TEscrita::Fechada;
    if (escritos <= 0) return TEscrita::Falhou;
    dados += escritos;
    resta -= static_cast<std::size_t>(escritos);
  }
  return TEscrita::Escrita;
}

bool LerLinha(std::string& linha) {
  linha.clear();
  for (;;) {
    // A read would resume after Ctrl+C (the handlers restart calls); poll
    // never does, so the question ends as the run would.
    struct pollfd entrada {
      STDIN_FILENO, POLLIN, 0
    };
    if (::poll(&entrada, 1, -1) < 0) {
      if (errno == EINTR && !InterrupcaoPedida()) continue;
      return false;
    }
    char c;
    ssize_t lido = ::read(STDIN_FILENO, &c, 1);
    if (lido < 0 && errno == EINTR) continue;
    if (lido <= 0) return !linha.empty();
    if (c == '\n') return true;
    linha += c;
  }
}

}  // namespace cli
