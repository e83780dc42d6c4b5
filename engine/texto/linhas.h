// The line model: a file is a list of lines, each written with CR LF after
// it. Only CR and LF have a meaning; every other byte, NUL included, is kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

using TLinhas = std::vector<std::string>;

// Splits at CR LF, a lone CR or a lone LF; a final break adds no empty line.
TLinhas DividirLinhas(std::string_view texto);

// Every line followed by CR LF, the last one included.
std::string JuntarLinhas(const TLinhas& linhas);
