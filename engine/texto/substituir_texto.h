// Replaces one text by another in a byte text, optionally ignoring letter
// case by the program's own upper-casing rule.
#pragma once

#include <string>
#include <string_view>

struct TOpcoesSubstituicao {
  bool SubstituirTodas = false;  // every occurrence, or only the leftmost
  bool IgnorarCaixa = false;     // match on upper-cased copies
};

std::string SubstituirTexto(std::string_view texto, std::string_view localizar, std::string_view substituir,
                            TOpcoesSubstituicao opcoes);
