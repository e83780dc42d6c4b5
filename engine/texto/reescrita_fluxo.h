// The rewrite of one text as a stream: line breaks normalised, the search
// text replaced, line breaks normalised again, in blocks through buffers that
// are reused from block to block. Whatever the text's size (one single line
// included) it holds only the search text's length plus fixed buffers, and
// the bytes it gives are those of the whole-text model:
//   NormalizarQuebras(SubstituirTexto(NormalizarQuebras(texto), ...)).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/texto/busca_rapida.h"
#include "engine/texto/bytes.h"
#include "engine/texto/codigo_legado.h"
#include "engine/texto/maiusculas.h"
#include "engine/texto/normalizador.h"
#include "engine/texto/relato_trocas.h"
#include "engine/texto/substituidor_regex.h"
#include "engine/texto/substituir_texto.h"

// Where the rewritten bytes go, in order, a block at a time.
class TGravador {
 public:
  // False stops the rewrite (a failed write).
  virtual bool Gravar(std::string_view bytes) = 0;

 protected:
  ~TGravador() = default;
};

// The output side: the second normalisation (when it can change anything)
// and a buffer handed to the gravador once full.
class TSaidaFluxo {
 public:
  void Iniciar(TGravador* gravador, bool normalizar);
  void Receber(std::string_view bytes) {
    if (normalizar_)
      normalizador_.Processar(bytes, buffer_);
    else
      buffer_.Acrescentar(bytes);
    if (buffer_.Tamanho() >= kLimite) Esvaziar();
  }
  // Ends the text and hands over what is left; false when a write failed.
  bool Terminar();
  bool Ok() const { return ok_; }
  // The buffer itself, for a stage that writes its bytes straight in, or
  // null when the output is normalised. Conferir once the bytes are in.
  TBytes* Direta() { return normalizar_ ? nullptr : &buffer_; }
  void Conferir() {
    if (buffer_.Tamanho() >= kLimite) Esvaziar();
  }

  static constexpr std::size_t kLimite = 256 * 1024;

 private:
  void Esvaziar();

  TGravador* gravador_ = nullptr;
  bool normalizar_ = false;
  bool ok_ = true;
  TNormalizador normalizador_;
  TBytes buffer_;
};

// SubstituirTexto over a text that arrives in pieces. A match is found in
// the bytes of the window (the text not yet passed on); once the search has
// moved past a byte and no match can begin at it any more, the byte is
// passed on and leaves the window.
class TSubstituidorFluxo {
 public:
  // With `dobra`, letter case is folded by that code page's table instead of
  // the UTF-8 fold. With `duplos`, the text is in a double-byte code page and
  // a match never starts on the second byte of a character; the search must
  // then be whole characters of that code page.
  TSubstituidorFluxo(std::string_view localizar, std::string_view substituir, TOpcoesSubstituicao opcoes,
                     const TDobraLegada* dobra = nullptr, const TDuplos* duplos = nullptr);

  // The text's next bytes are appended here before each call to Processar.
  TBytes& Entrada() { return original_; }
  // Searches what has been appended and passes on every byte that no match
  // can take any more; with `fim`, the text has ended and everything goes.
  void Processar(bool fim, TSaidaFluxo& saida);
  // Occurrences replaced since the last Reiniciar.
  std::size_t Ocorrencias() const { return ocorrencias_; }
  // Forgets the text, for the next one.
  void Reiniciar();
  // Tells `relator` of every byte passed on and every replacement, from the
  // next text on; null for none. With one, the passes that copy many
  // matches at once stand aside.
  void Relatar(TRelator* relator) { relator_ = relator; }

 private:
  void Passar(TSaidaFluxo& saida, std::string_view bytes) {
    saida.Receber(bytes);
    if (relator_) [[unlikely]]
      relator_->Comum(bytes);
  }
  void Dobrar(bool fim);
  bool TrocarBytes(std::string_view janela, TSaidaFluxo& saida);
  bool PodeTrocarTodas(TSaidaFluxo& saida) const;
  template <bool kAscii>
  bool TrocarTodas(std::string_view janela, TSaidaFluxo& saida);
  void Descartar(std::size_t corteJanela, TSaidaFluxo& saida);
  void MarcarSegundos();

  std::string substituir_;
  char substituir16_[16] = {};  // the replacement, when it fits, padded for whole-register stores
  char localizar16_[16] = {};   // the (folded) search text, when it fits, for one-load compares
  char caixa16_[16] = {};       // 0x20 where localizar16_ holds a letter: OR-ed in, a-z and A-Z agree
  TOpcoesSubstituicao opcoes_;
  TRelator* relator_ = nullptr;
  const TDobraLegada* dobra_;
  const TDuplos* duplos_;
  bool ativo_;  // false once there is nothing more to replace
  TBuscaRapida localizador_;
  TBytes original_;               // the text's bytes not yet passed on
  TBytes dobrado_;                // upper-cased copy of original_[0, lido_) when case is ignored
  std::vector<TDesvio> desvios_;  // of dobrado_, offsets relative to both windows' starts
  bool dobrada_ = false;          // the search runs in dobrado_; else in original_ itself
  std::size_t lido_ = 0;          // bytes of original_ upper-cased so far
  std::size_t desde_ = 0;         // where the search goes on in the window
  std::size_t passado_ = 0;       // bytes of original_ already passed on or replaced
  std::size_t ocorrencias_ = 0;
  // Double-byte code page: 1 for each byte of original_ that is the second
  // byte of a character, up to marcados_; aposLider_ when the last byte
  // marked leads a character whose second byte has not come yet.
  TBytes segundos_;
  std::size_t marcados_ = 0;
  bool aposLider_ = false;
};

// The whole pipeline for one text at a time; reusable for any number of
// texts with the same search, replacement and options. With opcoes.Regex
// the search is a regular expression and `legado` the code page the text
// is in (null for UTF-8); `dobra` and `duplos` serve the literal search.
class TReescritaFluxo {
 public:
  TReescritaFluxo(std::string_view localizar, std::string_view substituir, TOpcoesSubstituicao opcoes,
                  const TDobraLegada* dobra = nullptr, const TDuplos* duplos = nullptr,
                  const TCodigoLegado* legado = nullptr);

  // Starts a text whose bytes go to `gravador`.
  void Comecar(TGravador& gravador);
  // The text's next bytes; false once a write has failed.
  bool Processar(std::string_view pedaco);
  // Ends the text; false when a write failed.
  bool Terminar();
  std::size_t Ocorrencias() const { return regex_ ? regex_->Ocorrencias() : substituidor_.Ocorrencias(); }
  // False when the replacement cannot be written in the text's code page.
  bool Codificavel() const { return !regex_ || regex_->Codificavel(); }
  // Reports each replacement of the texts to come to `relato`, shown as
  // `exibicao` says; null for none.
  void Relatar(TRelatoTrocas* relato, TExibicao exibicao = {});

 private:
  bool normalizarSaida_;
  TRelator relator_;
  bool relatando_ = false;
  TNormalizador normalizador_;
  TSubstituidorFluxo substituidor_;
  std::unique_ptr<TSubstituidorRegex> regex_;  // in place of substituidor_ under opcoes.Regex
  TSaidaFluxo saida_;
};
