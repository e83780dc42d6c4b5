// How the preview shows a change: its lines before as "-" lines and after
// as "+" lines, the replaced parts marked in colour when the output is a
// terminal that takes it.
#pragma once

#include <string>

#include "engine/execucao/previa.h"
#include "engine/texto/relato_trocas.h"

namespace cli {

// The file's own line before its changed lines.
std::string CabecalhoPrevia(const std::string& caminho, bool cor);
// The lines shown for one report: its lines before, each "-N: ", then its
// lines after, each "+N: " (an ellipsis where a piece of a long line leaves
// text out), each ending in a line break.
std::string FormatarPrevia(const TTrecho& trecho, bool cor);

// Colour on standard output: a terminal, and NO_COLOR unset or empty.
bool UsarCor(bool terminal);

}  // namespace cli
