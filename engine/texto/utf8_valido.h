// Strict UTF-8: shortest forms only, no surrogate code points, nothing past
// U+10FFFF. What decides whether a file with no byte-order mark is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Checks a text that arrives in pieces; a character may be cut between them.
class TValidadorUtf8 {
 public:
  TValidadorUtf8() = default;
  // With `aposErro`, the check goes on past a byte that is not UTF-8, from
  // the next byte that may start a character, to tell whether the text also
  // holds multi-byte characters (a UTF-8 text with stray bytes); with
  // `contar` too, to the end, counting both.
  explicit TValidadorUtf8(bool aposErro, bool contar = false) : aposErro_(aposErro), contar_(contar) {}

  void Processar(std::string_view bytes);
  // Valid so far (a character cut at the end of the last piece counts as
  // valid until the text ends).
  bool Valido() const { return ok_; }
  // Whole characters of two to four bytes seen, and bytes that are not
  // UTF-8 (each maximal ill-formed run once), so far.
  std::size_t Multibytes() const { return multibytes_; }
  std::size_t Avulsos() const { return avulsos_; }
  // What is left to read may still change the verdict: the text is valid
  // so far, or (going on past errors) holds no multi-byte character yet,
  // or everything is to be counted.
  bool Indeciso() const { return ok_ || (aposErro_ && (contar_ || multibytes_ == 0)); }
  // Ends the text: true when it was valid UTF-8 throughout. Ready for the
  // next text afterwards.
  bool Terminar();

 private:
  bool aposErro_ = false;
  bool contar_ = false;
  std::size_t multibytes_ = 0;
  std::size_t avulsos_ = 0;
  bool ok_ = true;
  std::uint8_t falta_ = 0;   // continuation bytes the current character still needs
  std::uint8_t minimo_ = 0;  // the range of the next continuation byte
  std::uint8_t maximo_ = 0;
};

bool Utf8Valido(std::string_view texto);
// Every byte below 0x80.
bool SoAscii(std::string_view texto);
