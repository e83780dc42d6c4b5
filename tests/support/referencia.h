// The rewrite of one text, written plainly from its rules for the tests to
// check the engine against. It shares no code with the engine: its own line
// model, its own reading of UTF-8 units, its own upper-case table (generated
// by gen_maiusculas_referencia.py) and a naive search that tries every
// position. Slow on purpose; meant for texts of a few kilobytes.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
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

// A legacy code page as the reference reads it: the character of each byte
// (kSem where there is none), and for a double-byte code page the bytes that
// lead a character of two and those that may follow them.
inline constexpr char32_t kSem = 0xFFFFFFFF;
struct TPagina {
  std::array<char32_t, 256> caracteres{};
  std::array<bool, 256> lider{};
  std::array<bool, 256> segundo{};
};
// Windows-1252, as Windows maps it (the five unassigned bytes to the C1
// controls of the same value).
const TPagina& Cp1252();
// Japanese Windows (Shift JIS, 932): its bytes of one character as Python's
// cp932 codec decodes them, its lead bytes as the system lists them
// (81-9F, E0-FC), and the bytes that complete a pair (40-7E, 80-FC).
const TPagina& Cp932();

// The rewrite of a file in `pagina`: the file read as characters (a lead
// byte and the byte after it, when it may follow, are one), rewritten as
// UTF-8 text and written back byte for byte. `localizar` and `substituir`
// are UTF-8; nullopt when they are not, or hold a character the code page
// has no single byte for.
std::optional<TResultado> ReescreverPagina(std::string_view texto, std::string_view localizar,
                                           std::string_view substituir, bool todas, bool ignorarCaixa,
                                           const TPagina& pagina);
// The UTF-8 of a text of `pagina` whose characters are all of one byte.
std::string DaPagina(std::string_view bytes, const TPagina& pagina);

// The rewrite of UTF-16 text (no mark, no unpaired surrogate, even size)
// through UTF-8; nullopt when `localizar` or `substituir` is not UTF-8.
std::optional<TResultado> ReescreverUtf16(std::string_view texto, std::string_view localizar,
                                          std::string_view substituir, bool todas, bool ignorarCaixa,
                                          bool be);

}  // namespace referencia
