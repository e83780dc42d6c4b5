// The rewrite of one text, written plainly from its rules for the tests to
// check the engine against. It shares no code with the engine: its own line
// model, its own reading of UTF-8 units, its own upper-case table (generated
// by gen_maiusculas_referencia.py) and a naive search that tries every
// position. Slow on purpose; meant for texts of a few kilobytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace referencia {

// The UTF-8 bytes of one code point below U+10000.
std::string Utf8(char32_t c);

// Every line followed by CR LF: a line ends at CR LF, a lone CR or a lone LF,
// and a final break adds no empty line.
std::string Quebras(std::string_view texto);

// The upper-cased copy that a case-ignoring search looks in.
std::string Maiusculas(std::string_view texto);

struct TResultado {
  std::string texto;
  std::size_t ocorrencias = 0;
};

// Every occurrence (or only the leftmost) of `localizar` replaced by
// `substituir`, non-overlapping, left to right. Ignoring case, the search
// runs in the upper-cased copies and each match is carried back to the
// original bytes: exactly the original letters it covers are replaced. A
// match whose edge falls inside the folded bytes of a letter that does not
// fold byte for byte (inside the "SS" of ß, inside the three bytes of a
// capital that grew) is not taken, and the search goes on one byte further.
TResultado Substituir(std::string_view texto, std::string_view localizar, std::string_view substituir,
                      bool todas, bool ignorarCaixa);

// What a file's bytes become: breaks, replacement, breaks again.
TResultado Reescrever(std::string_view texto, std::string_view localizar, std::string_view substituir,
                      bool todas, bool ignorarCaixa);

}  // namespace referencia
