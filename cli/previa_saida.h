// How the preview shows a changed line: a "-" line and a "+" line, the
// changed part marked in colour when the output is a terminal that takes it.
#pragma once

#include <string>

#include "engine/execucao/previa.h"

namespace cli {

// The file's own line before its changed lines.
std::string CabecalhoPrevia(const std::string& caminho, bool cor);
// The lines shown for one changed line, or one piece of a long one (an
// ellipsis where it leaves text out), each ending in a line break.
std::string FormatarPrevia(const TLinhaPrevia& linha, bool cor);

// Colour on standard output: a terminal, and NO_COLOR unset or empty.
bool UsarCor(bool terminal);

}  // namespace cli
