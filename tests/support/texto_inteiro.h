// The text replacement and the line model applied to a whole text held in
// memory, as the program's rules state them: what the streaming rewrite
// must give, for the tests to compare it with.
#pragma once

#include <string>
#include <string_view>

#include "engine/texto/substituir_texto.h"

std::string SubstituirTexto(std::string_view texto, std::string_view localizar, std::string_view substituir,
                            TOpcoesSubstituicao opcoes);

// The bytes JuntarLinhas(DividirLinhas(texto)) gives, without building lines.
std::string NormalizarQuebras(std::string_view texto);
