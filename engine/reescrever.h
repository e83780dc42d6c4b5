// The rewrite of one file's content: its bytes through the line model and
// the text replacement, and back into the file.
#pragma once

#include <string>
#include <string_view>

#include "engine/substituir_texto.h"

// Reads the whole file, replaces in JuntarLinhas(DividirLinhas(bytes)) and
// writes JuntarLinhas(DividirLinhas(result)) back, whether or not anything
// matched. Raises the open, read, create and write errors; on any of them
// the file keeps its old bytes.
void ReescreverArquivo(const std::string& caminho, std::string_view localizar, std::string_view substituir,
                       TOpcoesSubstituicao opcoes);
