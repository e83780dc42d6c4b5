// The command line of zreplace-cli.
#pragma once

#include <string>
#include <vector>

#include "engine/execucao/arvore.h"

struct TLinhaDeComando {
  TParametrosProcessamento parametros;  // backups on unless --no-backup
  // The options that reach beyond one folder; its `parametros` are filled
  // from the ones above when the run starts.
  TParametrosArvore arvore;
  bool sim = false;                 // --yes
  bool detalhado = false;           // --verbose
  bool simulacao = false;           // --dry-run
  bool semEspera = false;           // --no-wait
  bool ajuda = false;               // --help
  bool versao = false;              // --version
  bool previa = false;              // --preview
  bool trabalhadoresDados = false;  // --jobs given
  std::string erro;                 // set when the usage is wrong
};

// Options may stand anywhere before "--"; everything after it, and every
// argument not starting with "--" but -r and -E, is one of the four texts.
// Under -E an invalid pattern or replacement is a usage error.
// Whether the run needs the tree's walk rather than the one folder's.
bool UsaArvore(const TLinhaDeComando& linha);

TLinhaDeComando LerLinhaDeComando(const std::vector<std::string>& argumentos);
