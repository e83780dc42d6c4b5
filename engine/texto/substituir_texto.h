// The options of the text replacement: every occurrence or the first, and
// whether letter case is ignored, by the program's own upper-casing rule.
#pragma once

#include <string>
#include <string_view>

struct TOpcoesSubstituicao {
  bool SubstituirTodas = false;  // every occurrence, or only the leftmost
  bool IgnorarCaixa = false;     // match on upper-cased copies
  // The search text is a regular expression matched within each line, the
  // replacement a template of its groups (TSubstituidorRegex).
  bool Regex = false;
};
