#include "engine/execucao/previa.h"

#include <deque>
#include <optional>

#include "engine/execucao/arquivos.h"
#include "engine/texto/binario.h"
#include "engine/texto/reescrita_codificada.h"
#include "engine/texto/utf16.h"
#include "engine/texto/utf8_valido.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kBlocoLeitura = 64 * 1024;
// Of a cut line: bytes shown before its first change, and in all.
constexpr std::size_t kAntesDaMudanca = 256;
constexpr std::size_t kJanela = 1024;

// Windows-1252's characters for 0x80-0x9F; the rest is Latin-1. Undefined
// bytes show as U+FFFD.
constexpr char32_t kCp1252[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

void Utf8De(char32_t c, std::string& saida) {
  if (c < 0x80) {
    saida += static_cast<char>(c);
  } else if (c < 0x800) {
    saida += static_cast<char>(0xC0 | (c >> 6));
    saida += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    saida += static_cast<char>(0xE0 | (c >> 12));
    saida += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    saida += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A line as the preview keeps it: its start, its length and a digest of
// all of it, so two long lines compare without being held.
struct TLinhaGuardada {
  std::string inicio;  // at most kLinhaPreviaMaxima bytes
  std::uint64_t tamanho = 0;
  std::uint64_t resumo = 14695981039346656037ull;  // FNV-1a

  void Juntar(std::string_view bytes) {
    if (inicio.size() < kLinhaPreviaMaxima)
      inicio.append(bytes.substr(0, kLinhaPreviaMaxima - inicio.size()));
    tamanho += bytes.size();
    for (unsigned char c : bytes) resumo = (resumo ^ c) * 1099511628211ull;
  }
  bool Cortada() const { return tamanho > inicio.size(); }
  bool Igual(const TLinhaGuardada& outra) const {
    return tamanho == outra.tamanho && resumo == outra.resumo && inicio == outra.inicio;
  }
};

// Splits a text given in pieces at CR LF, a lone CR or a lone LF, as the
// line model does; a final break adds no line.
class TDivisor {
 public:
  template <typename F>
  void Processar(std::string_view bytes, F&& linhaPronta) {
    for (std::size_t i = 0; i < bytes.size();) {
      if (crPendente_) {
        crPendente_ = false;
        if (bytes[i] == '\n') {
          ++i;
          continue;
        }
      }
      std::size_t fim = bytes.find_first_of("\r\n", i);
      if (fim == std::string_view::npos) {
        atual_.Juntar(bytes.substr(i));
        aberta_ = true;
        return;
      }
      atual_.Juntar(bytes.substr(i, fim - i));
      crPendente_ = bytes[fim] == '\r';
      linhaPronta(std::move(atual_));
      atual_ = TLinhaGuardada{};
      aberta_ = false;
      i = fim + 1;
    }
  }
  template <typename F>
  void Terminar(F&& linhaPronta) {
    if (aberta_) linhaPronta(std::move(atual_));
    atual_ = TLinhaGuardada{};
    aberta_ = false;
  }

 private:
  TLinhaGuardada atual_;
  bool aberta_ = false;
  bool crPendente_ = false;
};

// One side of the comparison: bytes in the file's encoding to lines of
// UTF-8 (UTF-16 decoded first; other encodings keep their bytes until
// shown).
class TLado {
 public:
  explicit TLado(std::optional<bool> utf16BigEndian) : utf16_(utf16BigEndian.has_value()) {
    if (utf16_) decodificador_.Iniciar(*utf16BigEndian);
  }
  template <typename F>
  void Processar(std::string_view bytes, F&& linhaPronta) {
    if (!utf16_) return divisor_.Processar(bytes, linhaPronta);
    decodificado_.Limpar();
    decodificador_.Processar(bytes, decodificado_);
    divisor_.Processar(decodificado_.Vista(), linhaPronta);
  }
  template <typename F>
  void Terminar(F&& linhaPronta) {
    if (utf16_) {
      decodificado_.Limpar();
      decodificador_.Terminar(decodificado_);
      divisor_.Processar(decodificado_.Vista(), linhaPronta);
    }
    divisor_.Terminar(linhaPronta);
  }

 private:
  bool utf16_;
  TDecodificadorUtf16 decodificador_;
  TBytes decodificado_;
  TDivisor divisor_;
};

// Pairs the lines before and after, by position, and tells of those that
// differ.
class TComparacao final : public TGravador {
 public:
  TComparacao(TSaidaPrevia& saida, std::optional<bool> utf16, bool legada)
      : saida_(saida), antes_(utf16), depois_(utf16), legada_(legada) {}

  void Antes(std::string_view bytes) {
    antes_.Processar(bytes, [&](TLinhaGuardada&& l) { fila_.push_back(std::move(l)); });
  }
  bool Gravar(std::string_view bytes) override {
    depois_.Processar(bytes, [&](TLinhaGuardada&& l) { Depois(std::move(l)); });
    return true;
  }
  void Terminar() {
    antes_.Terminar([&](TLinhaGuardada&& l) { fila_.push_back(std::move(l)); });
    depois_.Terminar([&](TLinhaGuardada&& l) { Depois(std::move(l)); });
    while (!fila_.empty()) {
      ++numero_;
      Mostrar(&fila_.front(), nullptr);
      fila_.pop_front();
    }
  }

 private:
  void Depois(TLinhaGuardada&& depois) {
    if (fila_.empty()) return Mostrar(nullptr, &depois);
    ++numero_;
    if (!fila_.front().Igual(depois)) Mostrar(&fila_.front(), &depois);
    fila_.pop_front();
  }

  void Mostrar(const TLinhaGuardada* antes, const TLinhaGuardada* depois) {
    TLinhaPrevia linha;
    linha.numero = numero_;
    std::string a = antes ? antes->inicio : std::string();
    std::string d = depois ? depois->inicio : std::string();
    if (numero_ == 1 && antes) {
      // The byte-order mark is no part of the text shown.
      if (a.starts_with("\xEF\xBB\xBF")) a.erase(0, 3);
      if (d.starts_with("\xEF\xBB\xBF")) d.erase(0, 3);
    }
    linha.temAntes = antes != nullptr;
    linha.temDepois = depois != nullptr;
    linha.cortada = (antes && antes->Cortada()) || (depois && depois->Cortada());
    linha.tamanho = std::max(antes ? antes->tamanho : 0, depois ? depois->tamanho : 0);
    std::size_t comum = 0;
    while (comum < a.size() && comum < d.size() && a[comum] == d[comum]) ++comum;
    if (linha.cortada) {
      // Around where the line first changes, on a character boundary.
      std::size_t de = comum > kAntesDaMudanca ? comum - kAntesDaMudanca : 0;
      while (de > 0 && ((static_cast<unsigned char>(a[de]) & 0xC0) == 0x80)) --de;
      auto janela = [&](const std::string& s) {
        if (de >= s.size()) return std::string();
        std::size_t ate = std::min(s.size(), de + kJanela);
        while (ate < s.size() && ate > de && (static_cast<unsigned char>(s[ate]) & 0xC0) == 0x80) --ate;
        return s.substr(de, ate - de);
      };
      a = janela(a);
      d = janela(d);
      comum -= std::min(comum, de);
    }
    linha.antes = ParaExibicao(a, legada_);
    linha.depois = ParaExibicao(d, legada_);
    // The changed part, found again on the text shown: the longest common
    // start and end.
    const std::string& x = linha.antes;
    const std::string& y = linha.depois;
    std::size_t inicio = 0;
    while (inicio < x.size() && inicio < y.size() && x[inicio] == y[inicio]) ++inicio;
    while (inicio > 0 && (static_cast<unsigned char>(x[inicio]) & 0xC0) == 0x80) --inicio;
    std::size_t fim = 0;
    while (fim < x.size() - inicio && fim < y.size() - inicio &&
           x[x.size() - 1 - fim] == y[y.size() - 1 - fim])
      ++fim;
    while (fim > 0 && x.size() - fim < x.size() &&
           (static_cast<unsigned char>(x[x.size() - fim]) & 0xC0) == 0x80)
      --fim;
    linha.inicio = inicio;
    linha.fimAntes = x.size() - fim;
    linha.fimDepois = y.size() - fim;
    saida_.Linha(linha);
  }

  TSaidaPrevia& saida_;
  TLado antes_, depois_;
  bool legada_;
  std::deque<TLinhaGuardada> fila_;  // lines before whose after has not come yet
  std::uint64_t numero_ = 0;         // lines before compared so far
};

}  // namespace

std::string ParaExibicao(std::string_view bytes, bool legada) {
  if (!legada && Utf8Valido(bytes)) return std::string(bytes);
  std::string saida;
  saida.reserve(bytes.size() + bytes.size() / 2);
  for (unsigned char c : bytes) Utf8De(c >= 0x80 && c < 0xA0 ? kCp1252[c - 0x80] : c, saida);
  return saida;
}

TPrevia PreverArquivo(const std::string& caminho, std::string_view localizar, std::string_view substituir,
                      TOpcoesSubstituicao opcoes, const TEscolhaCodificacao& escolha, TSaidaPrevia& saida) {
  TPrevia previa;
  plat::SystemError causa;
  plat::Reached alcance = plat::Reached::Directly;
  plat::File arquivo = plat::OpenForRewrite(caminho, alcance, &causa);
  if (alcance == plat::Reached::RefusedLink) {
    previa.resultado = TResultadoReescrita::LinkNaoConfiavel;
    return previa;
  }
  if (!arquivo.IsOpen()) {
    if (plat::KindOf(caminho) == plat::FileKind::Other) {
      previa.resultado = TResultadoReescrita::NaoArquivoComum;
      return previa;
    }
    ErroAbrirArquivo(caminho, causa);
  }
  std::optional<plat::FileFacts> fatos = arquivo.Facts();
  if (!fatos) ErroAbrirArquivo(caminho, plat::LastSystemError());
  if (fatos->kind != plat::FileKind::Regular) {
    previa.resultado = TResultadoReescrita::NaoArquivoComum;
    return previa;
  }
  TBytes bloco;
  bool lido = false;
  while (bloco.Tamanho() < kInicioExaminado) {
    std::ptrdiff_t n = arquivo.Read(bloco.Reservar(kBlocoLeitura), kBlocoLeitura);
    if (n < 0) ErroLeitura(caminho, plat::LastSystemError());
    if (n == 0) {
      lido = true;
      break;
    }
    bloco.Avancar(static_cast<std::size_t>(n));
  }
  TReescritaCodificada fluxo(localizar, substituir, opcoes);
  if (!EscolherCodificacao(caminho, arquivo, bloco, lido, escolha, fluxo)) {
    previa.resultado = TResultadoReescrita::Binario;
    return previa;
  }
  const TCodificacao codificacao = fluxo.Codificacao();
  std::optional<bool> utf16;
  if (codificacao == TCodificacao::Utf16Le) utf16 = false;
  if (codificacao == TCodificacao::Utf16Be) utf16 = true;
  TComparacao comparacao(saida, utf16, codificacao == TCodificacao::Legada);
  fluxo.Comecar(comparacao);
  comparacao.Antes(bloco.Vista());
  fluxo.Processar(bloco.Vista());
  while (!lido) {
    bloco.Limpar();
    std::ptrdiff_t n = arquivo.Read(bloco.Reservar(kBlocoLeitura), kBlocoLeitura);
    if (n < 0) ErroLeitura(caminho, plat::LastSystemError());
    if (n == 0) break;
    bloco.Avancar(static_cast<std::size_t>(n));
    comparacao.Antes(bloco.Vista());
    fluxo.Processar(bloco.Vista());
  }
  fluxo.Terminar();
  comparacao.Terminar();
  previa.ocorrencias = fluxo.Ocorrencias();
  previa.codificacao = fluxo.NomeCodificacao();
  return previa;
}
