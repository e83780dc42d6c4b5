// UTF-16 files through the UTF-8 rewrite: decoded to UTF-8 as they stream,
// encoded back as the rewritten bytes leave. A surrogate without its pair
// travels as the three bytes UTF-8 would give its code point (the form
// known as WTF-8), which no valid UTF-8 search text can match or cut, so
// even such a file would come back with the same code units; the rewrite
// refuses those files beforehand anyway (TValidadorUtf16).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/texto/bytes.h"
#include "engine/texto/reescrita_fluxo.h"

class TDecodificadorUtf16 {
 public:
  void Iniciar(bool bigEndian);
  // Appends the UTF-8 form of the text's next bytes to `saida`.
  void Processar(std::string_view bytes, TBytes& saida);
  // Ends the text: a high surrogate still waiting goes to `saida`; returns
  // the lone last byte of a text of odd length (empty otherwise).
  std::string Terminar(TBytes& saida);

 private:
  void Unidade(char16_t u, TBytes& saida);

  bool be_ = false;
  bool temByte_ = false;  // a unit's first byte, its second still to come
  unsigned char byte_ = 0;
  char16_t alto_ = 0;  // a high surrogate waiting for its low half; 0 for none
};

// Takes UTF-8 (and the surrogates' three-byte form) as a rewrite gives it,
// in pieces that may cut a character, and hands UTF-16 on.
class TCodificadorUtf16 final : public TGravador {
 public:
  void Iniciar(TGravador* destino, bool bigEndian);
  // False once a write has failed or a byte could not be encoded.
  bool Gravar(std::string_view utf8) override;
  // Ends the text; false when it ended inside a character.
  bool Terminar() const { return ok_ && pendentes_ == 0; }
  // Whether a failure was the text's (not the destination's).
  bool Invalido() const { return invalido_; }

 private:
  std::size_t Caractere(const unsigned char* p, std::size_t n, char* out);

  TGravador* destino_ = nullptr;
  bool be_ = false;
  bool ok_ = true;
  bool invalido_ = false;
  unsigned char pendente_[4] = {};  // a character cut by the piece's end
  std::size_t pendentes_ = 0;
  TBytes buffer_;
};

// Checks a whole UTF-16 text as it arrives: every surrogate in a pair, an
// even number of bytes.
class TValidadorUtf16 {
 public:
  void Iniciar(bool bigEndian);
  void Processar(std::string_view bytes);
  bool Valido() const { return ok_; }
  bool Terminar() const { return ok_ && !temByte_ && alto_ == 0; }

 private:
  void Unidade(char16_t u);

  bool be_ = false;
  bool ok_ = true;
  bool temByte_ = false;
  unsigned char byte_ = 0;
  char16_t alto_ = 0;
};

// True when a code unit of the text's start (at most `limite` bytes) is
// zero: UTF-16 text holds no NUL character, a binary file does.
bool TemNulUtf16(std::string_view inicio, bool bigEndian, std::size_t limite);
