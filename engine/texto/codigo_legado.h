// A legacy code page as the rewrite uses it. The file's bytes are never
// decoded: the search and the replacement are converted to the code page,
// and letter case is folded byte by byte with a table derived from the
// UTF-8 fold, so a letter folds in the code page exactly when it folds in
// UTF-8. In a double-byte code page only the characters of one byte are
// converted; a match there never starts on the second byte of a character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/texto/bytes.h"
#include "engine/texto/maiusculas.h"

inline constexpr char32_t kSemCaractere = 0xFFFFFFFF;

// Where the characters of a double-byte code page (932, 936, 949, 950)
// begin: a lead byte followed by a byte that may follow it is one character
// of two bytes. Any other byte, a lead byte not so followed included, is a
// character of its own.
struct TDuplos {
  std::array<bool, 256> lider{};    // lead bytes
  std::array<bool, 256> segundo{};  // bytes that may follow a lead byte
};

struct TPaginaCodigo {
  std::string nome;                        // "Windows-1252"
  std::array<char32_t, 256> caracteres{};  // kSemCaractere: no character of its own
  std::optional<TDuplos> duplos;           // for a double-byte code page
  // Of a double-byte code page, the character of each pair, at lead * 256 +
  // second byte; empty when the system did not say.
  std::vector<char32_t> pares;
};

// The upper-casing of code-page text, for finding matches when case is
// ignored. A byte folds to one byte, or to two ("SS" for ß), reported as a
// TDesvio like the UTF-8 fold's.
class TDobraLegada {
 public:
  explicit TDobraLegada(const TPaginaCodigo& pagina);

  // Appends the folded form of `origem` to `saida`; reads it all.
  void Dobrar(std::string_view origem, TBytes& saida, std::vector<TDesvio>* desvios,
              std::size_t baseOriginal) const;
  std::string Dobrar(std::string_view texto) const;
  // The folds of bytes beyond ASCII that are pure ASCII ("SS"): where an
  // ASCII search could meet a code-page letter.
  const std::vector<std::string>& DobrasAscii() const { return dobrasAscii_; }

 private:
  std::array<unsigned char, 256> primeiro_{};  // the fold's first byte
  std::array<unsigned char, 256> segundo_{};   // its second byte, for the two-byte folds
  std::array<std::uint8_t, 256> comp_{};       // 1 or 2
  std::vector<std::string> dobrasAscii_;
};

class TCodigoLegado {
 public:
  explicit TCodigoLegado(const TPaginaCodigo& pagina);

  // `utf8` in the code page; false when it is not UTF-8 or holds a
  // character the code page has no byte for.
  bool Converter(std::string_view utf8, std::string& saida) const;
  const std::string& Nome() const { return nome_; }
  const TDobraLegada& Dobra() const { return dobra_; }
  // Null for a code page of single bytes.
  const TDuplos* Duplos() const { return duplos_ ? &*duplos_ : nullptr; }
  // For display: the character of a byte, or of a lead byte and the byte
  // after it; kSemCaractere when the code page has none.
  char32_t Caractere(unsigned char b) const { return caracteres_[b]; }
  char32_t Par(unsigned char lider, unsigned char segundo) const {
    return pares_.empty() ? kSemCaractere : pares_[lider * 256u + segundo];
  }

 private:
  std::string nome_;
  std::array<char32_t, 256> caracteres_;
  std::vector<char32_t> pares_;
  std::optional<TDuplos> duplos_;
  std::unordered_map<char32_t, unsigned char> bytes_;
  TDobraLegada dobra_;
};

// The code points of a valid UTF-8 text; false when it is not valid.
bool DecodificarUtf8(std::string_view utf8, std::u32string& saida);
std::string CodificarUtf8(char32_t c);
