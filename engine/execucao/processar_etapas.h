// The steps of a replace run, for hosts that report progress of their own
// (the command-line tool). Processar is these steps in order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/execucao/processar.h"

// The folder, filter and search checks, in that order; raises Erro with the
// first that fails. Asks nothing.
void ConferirParametros(const TParametrosProcessamento& parametros);

// Asks Confirmar when the replacement is empty; false when the run must end.
bool ConfirmarSubstituicaoVazia(const TParametrosProcessamento& parametros, const TConfirmar& Confirmar);

// The names of the files the run rewrites, in the listing's order: the whole
// listing is taken before any file is touched, so files made by the run
// (backups, temporary files) never join it.
std::vector<std::string> ListarArquivos(const TParametrosProcessamento& parametros);

// IncluirBarra(Dir) followed by the name.
std::string CaminhoArquivo(const TParametrosProcessamento& parametros, const std::string& nome);

enum class TResultadoArquivo {
  Reescrito,
  Binario,  // left untouched: no backup, no rewrite
};

// ProcessarArquivo, telling what it did.
TResultadoArquivo ProcessarArquivoComResultado(const TParametrosProcessamento& parametros,
                                               const std::string& nome, const TExibirStatus& ExibirStatus);

// How many occurrences the rewrite of the file would replace; nothing for a
// binary file. Writes nothing. Raises the open and read errors.
std::optional<std::size_t> ContarOcorrencias(const TParametrosProcessamento& parametros,
                                             const std::string& nome);
