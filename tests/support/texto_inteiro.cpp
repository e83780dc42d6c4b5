#include "support/texto_inteiro.h"

#include <algorithm>
#include <vector>

#include "engine/texto/localizador.h"
#include "engine/texto/maiusculas.h"

namespace {

constexpr std::size_t kNpos = std::string_view::npos;

// Original bytes folded per step. The folded copy lives in one window that is
// reused, never in a second copy of the whole text.
constexpr std::size_t kBloco = 64 * 1024;

// Matches of an upper-cased search text in the upper-cased text, reported as
// ranges of the original text. A match whose edge falls inside the folded
// bytes of a unit that does not fold byte for byte (inside the "SS" of a sharp
// s, say) cuts no original character cleanly: it is not taken, and the search
// goes on one byte further.
class TBuscaSemCaixa {
 public:
  TBuscaSemCaixa(std::string_view texto, const TLocalizador& localizador)
      : texto_(texto), localizador_(localizador) {
    janela_.reserve(std::min(texto.size(), kBloco) + localizador.Tamanho() + 64);
  }

  // The next match at or after the end of the previous one.
  bool Proxima(std::size_t& inicio, std::size_t& fim) {
    const std::size_t m = localizador_.Tamanho();
    for (;;) {
      const std::size_t f = localizador_.Procurar(janela_, desde_);
      if (f == kNpos) {
        if (lido_ == texto_.size()) return false;
        // Only the last m - 1 bytes may begin a match that the next block ends.
        const std::size_t guarda = janela_.size() >= m - 1 ? janela_.size() - (m - 1) : 0;
        Descartar(std::max(desde_, guarda));
        Encher();
        continue;
      }
      const std::size_t a = PosicaoOriginal(desvios_, 0, f);
      const std::size_t b = PosicaoOriginal(desvios_, 0, f + m);
      if (a == kNpos || b == kNpos) {
        desde_ = f + 1;
        continue;
      }
      desde_ = f + m;
      inicio = baseOriginal_ + a;
      fim = baseOriginal_ + b;
      return true;
    }
  }

 private:
  void Encher() {
    const std::size_t n = std::min(kBloco, texto_.size() - lido_);
    const bool fim = lido_ + n == texto_.size();
    lido_ += DobrarMaiusculas(texto_.substr(lido_, n), fim, janela_, &desvios_, lido_ - baseOriginal_);
  }

  // Drops the window's bytes before `pedido`.
  void Descartar(std::size_t pedido) {
    const TCorte corte = CortarDobrado(desvios_, pedido);
    baseOriginal_ += corte.original;
    janela_.erase(0, corte.dobrado);
    desde_ = pedido - corte.dobrado;
  }

  std::string_view texto_;
  const TLocalizador& localizador_;
  std::string janela_;            // upper-cased bytes of part of the text
  std::vector<TDesvio> desvios_;  // of janela_, in order, offsets relative to its start
  std::size_t baseOriginal_ = 0;  // original offset of janela_[0]
  std::size_t lido_ = 0;          // original bytes folded into the window so far
  std::size_t desde_ = 0;         // where the search goes on in janela_
};

}  // namespace

// One pass: each piece of the text is copied once, straight into the result.
std::string SubstituirTexto(std::string_view texto, std::string_view localizar, std::string_view substituir,
                            TOpcoesSubstituicao opcoes) {
  if (localizar.empty() || texto.empty()) return std::string(texto);
  // Room for the largest result a longer replacement can make, up to twice the
  // text: reserving only claims address space, pages are touched as written,
  // and it spares the copy a growing result would need.
  std::string resultado;
  std::size_t previsto = texto.size();
  if (substituir.size() > localizar.size()) {
    const std::size_t acrescimo = (texto.size() / localizar.size()) * (substituir.size() - localizar.size());
    previsto += std::min(acrescimo, texto.size());
  }
  resultado.reserve(previsto);
  std::size_t copiado = 0;
  auto trocar = [&](std::size_t inicio, std::size_t fim) {
    resultado.append(texto.substr(copiado, inicio - copiado));
    resultado.append(substituir);
    copiado = fim;
  };
  if (opcoes.IgnorarCaixa) {
    const TLocalizador localizador(ConverterMaiusculas(localizar));
    TBuscaSemCaixa busca(texto, localizador);
    std::size_t inicio = 0;
    std::size_t fim = 0;
    while (busca.Proxima(inicio, fim)) {
      trocar(inicio, fim);
      if (!opcoes.SubstituirTodas) break;
    }
  } else {
    const TLocalizador localizador(localizar);
    for (std::size_t p = localizador.Procurar(texto, 0); p != kNpos;
         p = localizador.Procurar(texto, p + localizar.size())) {
      trocar(p, p + localizar.size());
      if (!opcoes.SubstituirTodas) break;
    }
  }
  resultado.append(texto.substr(copiado));
  return resultado;
}

std::string NormalizarQuebras(std::string_view texto) {
  std::string saida;
  saida.reserve(texto.size() + texto.size() / 32 + 2);
  std::size_t pos = 0;
  while (pos < texto.size()) {
    std::size_t fim = texto.find_first_of("\r\n", pos);
    if (fim == std::string_view::npos) fim = texto.size();
    saida.append(texto.data() + pos, fim - pos);
    saida += "\r\n";
    pos = fim;
    if (pos < texto.size() && texto[pos] == '\r') ++pos;
    if (pos < texto.size() && texto[pos] == '\n') ++pos;
  }
  return saida;
}
