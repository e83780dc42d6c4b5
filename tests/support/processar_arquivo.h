// One listed file through a run of its own, as the run rewrites each file:
// the status line, the rewrite, the conclusion and what the run tells of it.
#pragma once

#include <string>

#include "engine/execucao/processar.h"

void ProcessarArquivo(const TParametrosProcessamento& parametros, const std::string& nome,
                      const TExibirStatus& ExibirStatus, TObservadorExecucao* observador = nullptr);
