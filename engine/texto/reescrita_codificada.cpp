#include "engine/texto/reescrita_codificada.h"

TReescritaCodificada::TReescritaCodificada(std::string_view localizar, std::string_view substituir,
                                           TOpcoesSubstituicao opcoes)
    : localizar_(localizar), substituir_(substituir), opcoes_(opcoes), utf8_(localizar, substituir, opcoes) {}

bool TReescritaCodificada::DispensaExame(const TCodigoLegado& legado) const {
  if (opcoes_.Regex) {
    // Asked for every file: the answer, which compiles the pattern, is kept.
    if (exameDe_ != &legado) {
      dispensa_ = RegexDispensaExame(localizar_, substituir_, opcoes_, legado);
      exameDe_ = &legado;
    }
    return dispensa_;
  }
  if (AlemDoAscii()) return false;
  // The second byte of a double-byte character may be an ASCII byte: the
  // code page and UTF-8 then find different things.
  if (legado.Duplos() != nullptr) return false;
  if (!opcoes_.IgnorarCaixa) return true;
  const std::string dobrado = ConverterMaiusculas(localizar_);
  for (const std::string& ascii : legado.Dobra().DobrasAscii())
    if (dobrado.find(ascii) != std::string::npos) return false;
  return true;
}

bool TReescritaCodificada::AlemDoAscii() const { return !SoAscii(localizar_) || !SoAscii(substituir_); }

bool TReescritaCodificada::Preparar(TCodificacao codificacao, std::size_t marca, const TCodigoLegado& legado,
                                    bool informar) {
  codificacao_ = codificacao;
  legado_ = &legado;
  informar_ = informar && codificacao == TCodificacao::AsciiCompativel;
  tamanhoMarca_ = marca;
  ativo_ = &utf8_;
  if (codificacao == TCodificacao::Legada) {
    if (legadoDe_ != &legado) {
      if (relatando_ == legada_.get()) relatando_ = nullptr;
      legada_.reset();
      legadoDe_ = nullptr;
      if (opcoes_.Regex) {
        // The pattern is matched against the code page's characters, so it
        // stays as it is; only the replacement's own text is written in it.
        auto fluxo =
            std::make_unique<TReescritaFluxo>(localizar_, substituir_, opcoes_, nullptr, nullptr, &legado);
        if (!fluxo->Codificavel()) return false;
        legada_ = std::move(fluxo);
      } else {
        std::string localizar, substituir;
        if (!legado.Converter(localizar_, localizar) || !legado.Converter(substituir_, substituir))
          return false;
        legada_ = std::make_unique<TReescritaFluxo>(localizar, substituir, opcoes_, &legado.Dobra(),
                                                    legado.Duplos());
      }
      legadoDe_ = &legado;
    }
    ativo_ = legada_.get();
  }
  // UTF-16 holds any character, but only characters: a search or a
  // replacement that is not UTF-8 has no UTF-16 form.
  if (Utf16() && (!Utf8Valido(localizar_) || !Utf8Valido(substituir_))) return false;
  return true;
}

void TReescritaCodificada::Comecar(TGravador& gravador) {
  if (relatando_ && relatando_ != ativo_) relatando_->Relatar(nullptr);
  if (relato_ || relatando_) {
    // UTF-16 reaches the rewrite as UTF-8; a text not yet told from the
    // code page is shown as whichever each line reads as.
    TExibicao::TModo modo = TExibicao::TModo::Texto;
    if (codificacao_ == TCodificacao::Legada) modo = TExibicao::TModo::Legada;
    if (codificacao_ == TCodificacao::Utf8 || codificacao_ == TCodificacao::Utf8Marca || Utf16())
      modo = TExibicao::TModo::Utf8;
    ativo_->Relatar(relato_, TExibicao(modo, legado_));
    relatando_ = relato_ ? ativo_ : nullptr;
  }
  gravador_ = &gravador;
  ok_ = true;
  marca_.clear();
  pular_ = tamanhoMarca_;
  validador_ = TValidadorUtf8();
  valido_ = true;
  if (Utf16()) {
    const bool be = codificacao_ == TCodificacao::Utf16Be;
    decodificador_.Iniciar(be);
    codificador_.Iniciar(&gravador, be);
    ativo_->Comecar(codificador_);
  } else {
    ativo_->Comecar(gravador);
  }
}

// The text after the mark, into the rewrite (decoded first for UTF-16).
bool TReescritaCodificada::Repassar(std::string_view pedaco) {
  if (informar_) validador_.Processar(pedaco);
  if (!Utf16()) return ativo_->Processar(pedaco);
  decodificado_.Limpar();
  decodificador_.Processar(pedaco, decodificado_);
  return ativo_->Processar(decodificado_.Vista());
}

bool TReescritaCodificada::Processar(std::string_view pedaco) {
  if (pular_ > 0) {
    // The mark goes out first, as it came, ahead of the rewritten text.
    const std::size_t n = pedaco.size() < pular_ ? pedaco.size() : pular_;
    marca_.append(pedaco.substr(0, n));
    pedaco.remove_prefix(n);
    pular_ -= n;
    if (pular_ == 0) ok_ = gravador_->Gravar(marca_);
    if (!ok_) return false;
  }
  return Repassar(pedaco);
}

bool TReescritaCodificada::Terminar() {
  if (!ok_) return false;
  if (pular_ > 0) {
    // A file that is nothing but part of a mark keeps it.
    pular_ = 0;
    if (!gravador_->Gravar(marca_)) return false;
  }
  if (informar_) valido_ = validador_.Terminar();
  if (!Utf16()) return ativo_->Terminar();
  decodificado_.Limpar();
  const std::string sobra = decodificador_.Terminar(decodificado_);
  if (!ativo_->Processar(decodificado_.Vista()) || !ativo_->Terminar() || !codificador_.Terminar())
    return false;
  // The lone last byte of an odd-sized file stays its last byte.
  return sobra.empty() || gravador_->Gravar(sobra);
}

TCodificacao TReescritaCodificada::Codificacao() const {
  if (codificacao_ == TCodificacao::AsciiCompativel && informar_)
    return valido_ ? TCodificacao::Utf8 : TCodificacao::Legada;
  return codificacao_;
}
