/*
 * Loads the catalogs first, then runs the tool between installing signal handlers and announcing
 * the end.
 */
#include "catalogs/embedded.h"
#include "cli/executar.h"
#include "cli/sinais.h"
#include "cli/terminal.h"

int main(int argc, char** argv) {
  LoadEmbeddedCatalogs();
  cli::InstalarSinais();
  int codigo = ExecutarCli(cli::Argumentos(argc, argv));
  cli::ExecucaoEncerrada();
  return codigo;
}
