#include "catalogs/embedded.h"
#include "cli/executar.h"
#include "cli/terminal.h"

int main(int argc, char** argv) {
  LoadEmbeddedCatalogs();
  return ExecutarCli(cli::Argumentos(argc, argv));
}
