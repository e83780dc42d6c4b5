// The streaming rewrite of one text in the encoding chosen for its file:
// UTF-8 and bytes go through TReescritaFluxo as they are; a code-page file
// through a TReescritaFluxo of the search and replacement converted to its
// code page, with the code page's case fold; UTF-16 decoded to UTF-8 on the
// way in and encoded back on the way out. A byte-order mark is written back
// as it was and never takes part in a match.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "engine/texto/bytes.h"
#include "engine/texto/codificacao.h"
#include "engine/texto/codigo_legado.h"
#include "engine/texto/reescrita_fluxo.h"
#include "engine/texto/relato_trocas.h"
#include "engine/texto/utf16.h"
#include "engine/texto/utf8_valido.h"

class TReescritaCodificada {
 public:
  TReescritaCodificada(std::string_view localizar, std::string_view substituir, TOpcoesSubstituicao opcoes);

  // True when a file need not be examined: the search and the replacement
  // are ASCII, `legado` is a code page of single bytes, and no letter of it
  // folds to ASCII that the folded search holds (ß to "SS"), so UTF-8 and
  // the code page find the same. A regular expression must moreover match
  // nothing but ASCII (RegexDispensaExame).
  bool DispensaExame(const TCodigoLegado& legado) const;
  // The search or the replacement holds a byte beyond ASCII.
  bool AlemDoAscii() const;

  // How the next text is read: `marca` bytes of byte-order mark first; the
  // code page for Legada and AsciiCompativel. With `informar`, a text read
  // as AsciiCompativel is checked as it streams, so that Codificacao can
  // tell UTF-8 from the code page afterwards. False when the search or the
  // replacement cannot be written in that encoding.
  bool Preparar(TCodificacao codificacao, std::size_t marca, const TCodigoLegado& legado, bool informar);

  // Each replacement of the texts to come is reported to `relato`, its
  // lines decoded from the text's encoding; null for none.
  void Relatar(TRelatoTrocas* relato) { relato_ = relato; }

  void Comecar(TGravador& gravador);
  // The text's next bytes; false once a write has failed.
  bool Processar(std::string_view pedaco);
  // Ends the text; false when a write failed.
  bool Terminar();
  std::size_t Ocorrencias() const { return ativo_ ? ativo_->Ocorrencias() : 0; }

  // What the last text was read as.
  TCodificacao Codificacao() const;
  std::string NomeCodificacao() const {
    return ::NomeCodificacao(Codificacao(), legado_ ? legado_->Nome() : "");
  }

 private:
  bool Utf16() const {
    return codificacao_ == TCodificacao::Utf16Le || codificacao_ == TCodificacao::Utf16Be;
  }
  bool Repassar(std::string_view pedaco);

  std::string localizar_;
  std::string substituir_;
  TOpcoesSubstituicao opcoes_;
  TReescritaFluxo utf8_;
  std::unique_ptr<TReescritaFluxo> legada_;  // for legadoDe_'s code page
  const TCodigoLegado* legadoDe_ = nullptr;
  mutable const TCodigoLegado* exameDe_ = nullptr;  // DispensaExame's answer for it, under Regex
  mutable bool dispensa_ = false;

  TCodificacao codificacao_ = TCodificacao::Bytes;
  const TCodigoLegado* legado_ = nullptr;
  TReescritaFluxo* ativo_ = nullptr;
  std::string marca_;
  std::size_t tamanhoMarca_ = 0;
  std::size_t pular_ = 0;  // bytes of the mark not yet passed
  bool informar_ = false;
  TValidadorUtf8 validador_;
  bool valido_ = true;

  TRelatoTrocas* relato_ = nullptr;
  TReescritaFluxo* relatando_ = nullptr;  // the pipeline `relato_` was last given to

  TGravador* gravador_ = nullptr;
  bool ok_ = true;
  TDecodificadorUtf16 decodificador_;
  TCodificadorUtf16 codificador_;
  TBytes decodificado_;
};
