// The command line of zreplace-cli.
#pragma once

#include <string>
#include <vector>

#include "engine/execucao/processar.h"

struct TLinhaDeComando {
  TParametrosProcessamento parametros;  // backups on unless --no-backup
  bool sim = false;                     // --yes
  bool detalhado = false;               // --verbose
  bool simulacao = false;               // --dry-run
  bool semEspera = false;               // --no-wait
  bool ajuda = false;                   // --help
  bool versao = false;                  // --version
  std::string erro;                     // set when the usage is wrong
};

// Options may stand anywhere before "--"; everything after it, and every
// argument not starting with "--", is one of the four texts.
TLinhaDeComando LerLinhaDeComando(const std::vector<std::string>& argumentos);
