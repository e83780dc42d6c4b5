// The rewrite of one file's content: its bytes through the line model and
// the text replacement, and back into the file, as a stream.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/texto/substituir_texto.h"

enum class TResultadoReescrita {
  Reescrito,
  Binario,  // left untouched: no backup, no rewrite
};

// Writes JuntarLinhas(DividirLinhas(R)) into the file, R being the
// replacement applied to JuntarLinhas(DividirLinhas(bytes)), whether or not
// anything matched; a binary file is left alone. With `backup`, the old bytes
// are kept in caminho + ".bak" before the file changes. Raises the open,
// read, create and write errors; on any of them the file keeps its old bytes.
TResultadoReescrita ReescreverArquivo(const std::string& caminho, std::string_view localizar,
                                      std::string_view substituir, TOpcoesSubstituicao opcoes,
                                      bool backup = false);

// Held for a run over many files: the blocks of each replaced file are
// reused for the next one rather than freed (freeing, and the trim that
// follows it on some file systems, is the dearest part of replacing a small
// file). Removes whatever it kept when it ends.
class TSessaoReescrita {
 public:
  TSessaoReescrita();
  ~TSessaoReescrita();
  TSessaoReescrita(const TSessaoReescrita&) = delete;
  TSessaoReescrita& operator=(const TSessaoReescrita&) = delete;
};

// How many occurrences ReescreverArquivo would replace; nothing for a binary
// file. Writes nothing. Raises the open and read errors.
std::optional<std::size_t> ContarNoArquivo(const std::string& caminho, std::string_view localizar,
                                           TOpcoesSubstituicao opcoes);
