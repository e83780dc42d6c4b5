#include "engine/execucao/previa.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "engine/execucao/arquivos.h"
#include "engine/texto/binario.h"
#include "engine/texto/reescrita_codificada.h"
#include "engine/texto/utf16.h"
#include "engine/texto/utf8_valido.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kBlocoLeitura = 64 * 1024;
// Of a cut line, each change shows with up to kAntesDaMudanca bytes before
// it and kDepoisDaMudanca after it, in pieces of kJanela bytes at most a
// side; changes closer together share a piece.
constexpr std::size_t kAntesDaMudanca = 256;
constexpr std::size_t kDepoisDaMudanca = 256;
constexpr std::size_t kJanela = 1024;
// After a difference the two sides agree again where kConfirmacao bytes in
// a row are the same, looked for this far ahead, nearest first. A run of
// changes longer than the last reach leaves the rest of its line shown as
// changed.
constexpr std::size_t kConfirmacao = 16;
constexpr std::size_t kAlcances[] = {64, 1024, 16 * 1024};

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

bool Continuacao(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Drops a UTF-8 character cut by the end of `s`.
void SemCaractereCortado(std::string& s) {
  std::size_t i = s.size();
  std::size_t voltas = 0;
  while (i > 0 && voltas < 3 && Continuacao(s[i - 1])) --i, ++voltas;
  if (i == 0) return;
  const unsigned char lider = static_cast<unsigned char>(s[i - 1]);
  const std::size_t tamanho = lider >= 0xF0 ? 4 : lider >= 0xE0 ? 3 : lider >= 0xC0 ? 2 : 1;
  if (tamanho > 1 && s.size() - (i - 1) < tamanho) s.erase(i - 1);
}

// The lines of one side of the comparison as its bytes arrive (UTF-8, or
// the file's code page), split at CR LF, a lone CR or a lone LF as the line
// model does; a final break adds no line. Holds only the bytes of the
// current line not compared yet and whatever came after them.
class TLinhas {
 public:
  enum class TPasso { Sim, Nao, Espera };

  void Acrescentar(std::string_view bytes) {
    if (ini_ > 0 && ini_ >= dados_.size() / 2) {
      dados_.erase(0, ini_);
      if (quebra_ != std::string::npos) quebra_ -= ini_;
      varrido_ -= ini_;
      ini_ = 0;
    }
    dados_.append(bytes);
    PularMarca();
  }
  // The text has ended.
  void Encerrar() {
    fimTexto_ = true;
    PularMarca();
  }

  // Is there a line here (after the previous one's break)? Sim also makes
  // it the current line.
  TPasso HaLinha() {
    if (acabou_) return TPasso::Nao;
    if (emLinha_) return TPasso::Sim;
    if (!marcaVista_) return TPasso::Espera;
    if (ini_ < dados_.size()) {
      emLinha_ = true;
      return TPasso::Sim;
    }
    return fimTexto_ ? TPasso::Nao : TPasso::Espera;
  }
  // The current line's bytes not yet taken, as far as they have come.
  std::string_view Disponivel() { return std::string_view(dados_).substr(ini_, Quebra() - ini_); }
  // Its end has come: all of it is in Disponivel.
  bool Terminou() { return Quebra() < dados_.size() || fimTexto_; }
  void Consumir(std::size_t n) { ini_ += n; }
  // Passes the break of a line taken whole; Espera while a CR's next byte
  // has not come.
  TPasso PassarQuebra() {
    const std::size_t q = Quebra();
    if (q == dados_.size()) {
      acabou_ = true;  // the text ended inside this line
    } else if (dados_[q] == '\r' && q + 1 == dados_.size() && !fimTexto_) {
      return TPasso::Espera;
    } else {
      ini_ = q + (dados_[q] == '\r' && q + 1 < dados_.size() && dados_[q + 1] == '\n' ? 2 : 1);
    }
    quebra_ = std::string::npos;
    varrido_ = ini_;
    emLinha_ = false;
    return TPasso::Sim;
  }

 private:
  std::size_t Quebra() {
    if (quebra_ == std::string::npos) {
      const std::size_t de = std::max(varrido_, ini_);
      const char* p = dados_.data() + de;
      std::size_t n = dados_.size() - de;
      if (const void* lf = std::memchr(p, '\n', n))
        n = static_cast<std::size_t>(static_cast<const char*>(lf) - p) + 1;
      const void* cr = std::memchr(p, '\r', n);
      const std::size_t q = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - p)
                               : (n > 0 && p[n - 1] == '\n' ? n - 1 : std::string::npos);
      if (q != std::string::npos) quebra_ = de + q;
      varrido_ = q == std::string::npos ? dados_.size() : de + q;
    }
    return quebra_ == std::string::npos ? dados_.size() : quebra_;
  }
  // The byte-order mark is no part of the text shown.
  void PularMarca() {
    if (marcaVista_ || (dados_.size() < 3 && !fimTexto_)) return;
    marcaVista_ = true;
    if (std::string_view(dados_).starts_with("\xEF\xBB\xBF")) ini_ = varrido_ = 3;
  }

  std::string dados_;
  std::size_t ini_ = 0;
  std::size_t quebra_ = std::string::npos;  // the current line's break, once found
  std::size_t varrido_ = 0;                 // searched for it up to here
  bool marcaVista_ = false;
  bool emLinha_ = false;
  bool fimTexto_ = false;
  bool acabou_ = false;
};

// Bytes in the file's encoding to TLinhas (UTF-16 decoded first; other
// encodings keep their bytes until shown).
class TDecodificacao {
 public:
  explicit TDecodificacao(std::optional<bool> utf16BigEndian) : utf16_(utf16BigEndian.has_value()) {
    if (utf16_) decodificador_.Iniciar(*utf16BigEndian);
  }
  void Processar(std::string_view bytes, TLinhas& linhas) {
    if (!utf16_) return linhas.Acrescentar(bytes);
    decodificado_.Limpar();
    decodificador_.Processar(bytes, decodificado_);
    linhas.Acrescentar(decodificado_.Vista());
  }
  void Terminar(TLinhas& linhas) {
    if (utf16_) {
      decodificado_.Limpar();
      decodificador_.Terminar(decodificado_);
      linhas.Acrescentar(decodificado_.Vista());
    }
    linhas.Encerrar();
  }

 private:
  bool utf16_;
  TDecodificadorUtf16 decodificador_;
  TBytes decodificado_;
};

// Builds what is shown of one pair of lines from the comparison's pieces,
// in order: bytes both sides have, and changed bytes. A line of at most
// kLinhaPreviaMaxima bytes shows whole; a longer one in pieces around its
// changes, each told as it is complete but the last, held back to carry the
// line's whole length.
class TMontador {
 public:
  TMontador(TSaidaPrevia& saida, bool legada) : saida_(&saida), legada_(legada) {}

  void Comecar(std::uint64_t numero, bool temAntes, bool temDepois) {
    *this = TMontador(*saida_, legada_);
    numero_ = numero;
    temAntes_ = temAntes;
    temDepois_ = temDepois;
    mudou_ = !temAntes || !temDepois;
  }

  void Comum(std::string_view bytes) {
    Contar(bytes, bytes);
    emMudanca_ = false;
    if (aberta_) {
      if (encerrando_ && !bytes.empty()) Fechar(true);
    }
    if (aberta_) {
      const std::size_t n = std::min(bytes.size(), kDepoisDaMudanca - comumApos_);
      Juntar(antes_, bytes.substr(0, n));
      Juntar(depois_, bytes.substr(0, n));
      comumApos_ += n;
      bytes.remove_prefix(n);
      if (comumApos_ == kDepoisDaMudanca || cheia_) encerrando_ = true;
      if (!bytes.empty()) Fechar(true);
    }
    contexto_.append(bytes);
    if (contexto_.size() > 2 * kAntesDaMudanca) contexto_.erase(0, contexto_.size() - kAntesDaMudanca);
  }

  void Mudanca(std::string_view antes, std::string_view depois) {
    const std::uint64_t antesDela = tamAntes_ + tamDepois_;
    Contar(antes, depois);
    if (antes.empty() && depois.empty()) return;
    mudou_ = true;
    if (aberta_ && encerrando_) {
      // A piece full in the middle of a change drops the rest of it.
      if (emMudanca_) {
        perdeu_ = true;
        return;
      }
      Fechar(true);
    }
    emMudanca_ = true;
    if (!aberta_) Abrir(antesDela);
    Juntar(antes_, antes);
    Juntar(depois_, depois);
    fimAntes_ = antes_.size();
    fimDepois_ = depois_.size();
    comumApos_ = 0;
    if (cheia_) encerrando_ = true;
  }

  void Terminar() {
    if (mudou_ && !longa_) {
      MostrarInteira();
    } else if (mudou_) {
      if (aberta_) Fechar(perdeu_);
      for (std::size_t i = 0; i < prontas_.size(); ++i) {
        if (i + 1 == prontas_.size()) {
          prontas_[i].cortada = true;
          prontas_[i].tamanho = std::max(tamAntes_, tamDepois_);
        }
        saida_->Linha(prontas_[i]);
      }
    }
    prontas_.clear();
  }

 private:
  void Contar(std::string_view antes, std::string_view depois) {
    if (cabecaAntes_.size() < kLinhaPreviaMaxima)
      cabecaAntes_.append(antes.substr(0, kLinhaPreviaMaxima - cabecaAntes_.size()));
    if (cabecaDepois_.size() < kLinhaPreviaMaxima)
      cabecaDepois_.append(depois.substr(0, kLinhaPreviaMaxima - cabecaDepois_.size()));
    tamAntes_ += antes.size();
    tamDepois_ += depois.size();
    if (!longa_ && (tamAntes_ > kLinhaPreviaMaxima || tamDepois_ > kLinhaPreviaMaxima)) {
      longa_ = true;
      Soltar();
    }
  }

  void Juntar(std::string& lado, std::string_view bytes) {
    const std::size_t cabe = kJanela - std::min(kJanela, lado.size());
    if (bytes.size() > cabe) {
      cheia_ = true;
      perdeu_ = true;
    }
    lado.append(bytes.substr(0, cabe));
    if (lado.size() == kJanela) cheia_ = true;
  }

  // `antesDela`: bytes of the two sides before the change that opens it.
  void Abrir(std::uint64_t antesDela) {
    std::string_view inicio = contexto_;
    if (inicio.size() > kAntesDaMudanca) inicio.remove_prefix(inicio.size() - kAntesDaMudanca);
    for (int i = 0; i < 3 && !legada_ && !inicio.empty() && Continuacao(inicio.front()); ++i)
      inicio.remove_prefix(1);
    aberta_ = true;
    antes_ = depois_ = std::string(inicio);
    inicio_ = inicio.size();
    corteInicio_ = antesDela > 2 * inicio.size();
    contexto_.clear();
  }

  void Fechar(bool corteFim) {
    if (!legada_) {
      SemCaractereCortado(antes_);
      SemCaractereCortado(depois_);
    }
    TLinhaPrevia linha = Exibir(antes_, depois_, inicio_, std::min(fimAntes_, antes_.size()),
                                std::min(fimDepois_, depois_.size()));
    linha.corteInicio = corteInicio_;
    linha.corteFim = corteFim;
    prontas_.push_back(std::move(linha));
    aberta_ = encerrando_ = cheia_ = perdeu_ = emMudanca_ = false;
    antes_.clear();
    depois_.clear();
    comumApos_ = 0;
    Soltar();
  }

  // A long line's pieces go out as soon as the next one exists.
  void Soltar() {
    if (!longa_ || prontas_.size() < 2) return;
    for (std::size_t i = 0; i + 1 < prontas_.size(); ++i) saida_->Linha(prontas_[i]);
    prontas_.erase(prontas_.begin(), prontas_.end() - 1);
  }

  // The changed part antes[inicio, fimAntes) / depois[inicio, fimDepois),
  // on character boundaries, for display.
  TLinhaPrevia Exibir(const std::string& antes, const std::string& depois, std::size_t inicio,
                      std::size_t fimAntes, std::size_t fimDepois) const {
    const bool legivel = !legada_ && Utf8Valido(antes) && Utf8Valido(depois);
    if (legivel) {
      while (inicio > 0 && inicio < antes.size() && Continuacao(antes[inicio])) --inicio;
      while (fimAntes < antes.size() && Continuacao(antes[fimAntes])) ++fimAntes;
      while (fimDepois < depois.size() && Continuacao(depois[fimDepois])) ++fimDepois;
    }
    TLinhaPrevia linha;
    linha.numero = numero_;
    linha.temAntes = temAntes_;
    linha.temDepois = temDepois_;
    auto lado = [&](const std::string& s, std::size_t fim, std::string& texto, std::size_t& fimTexto) {
      const std::string_view v = s;
      texto = ParaExibicao(v.substr(0, inicio), !legivel);
      linha.inicio = texto.size();
      texto += ParaExibicao(v.substr(inicio, fim - inicio), !legivel);
      fimTexto = texto.size();
      texto += ParaExibicao(v.substr(fim), !legivel);
    };
    lado(antes, fimAntes, linha.antes, linha.fimAntes);
    lado(depois, fimDepois, linha.depois, linha.fimDepois);
    return linha;
  }

  // A short line whole, the changed part found as the longest common start
  // and end of the text shown.
  void MostrarInteira() {
    TLinhaPrevia linha;
    linha.numero = numero_;
    linha.temAntes = temAntes_;
    linha.temDepois = temDepois_;
    linha.antes = ParaExibicao(cabecaAntes_, legada_);
    linha.depois = ParaExibicao(cabecaDepois_, legada_);
    const std::string& x = linha.antes;
    const std::string& y = linha.depois;
    std::size_t inicio = 0;
    while (inicio < x.size() && inicio < y.size() && x[inicio] == y[inicio]) ++inicio;
    while (inicio > 0 && inicio < x.size() && Continuacao(x[inicio])) --inicio;
    std::size_t fim = 0;
    while (fim < x.size() - inicio && fim < y.size() - inicio &&
           x[x.size() - 1 - fim] == y[y.size() - 1 - fim])
      ++fim;
    while (fim > 0 && Continuacao(x[x.size() - fim])) --fim;
    linha.inicio = inicio;
    linha.fimAntes = x.size() - fim;
    linha.fimDepois = y.size() - fim;
    saida_->Linha(linha);
  }

  TSaidaPrevia* saida_;
  bool legada_;
  std::uint64_t numero_ = 0;
  bool temAntes_ = true, temDepois_ = true;
  bool mudou_ = false;
  bool longa_ = false;
  std::uint64_t tamAntes_ = 0, tamDepois_ = 0;
  std::string cabecaAntes_, cabecaDepois_;  // the first kLinhaPreviaMaxima bytes
  std::string contexto_;                    // shared bytes since the last piece
  // The piece being built.
  bool aberta_ = false;
  std::string antes_, depois_;
  std::size_t inicio_ = 0, fimAntes_ = 0, fimDepois_ = 0;
  std::size_t comumApos_ = 0;  // shared bytes after its last change
  bool corteInicio_ = false;
  bool cheia_ = false;       // a side holds kJanela bytes
  bool perdeu_ = false;      // bytes of the line after it were left out
  bool encerrando_ = false;  // complete: the next byte closes it
  bool emMudanca_ = false;   // the last bytes were changed ones
  std::vector<TLinhaPrevia> prontas_;
};

// Where two sides agree again after a difference: `p` bytes of the one
// before and `q` of the one after are the change.
struct TAcerto {
  bool espera = false;  // more of the side after is needed to tell
  bool achou = false;
  std::size_t p = 0, q = 0;
};

// The nearest (p, q), by p + q, where `kConfirmacao` bytes agree, with p and
// q up to `alcance`; or where both lines end alike (`fim`).
class TBusca {
 public:
  TAcerto Procurar(std::string_view a, std::string_view d, std::size_t alcance, bool fim) {
    TAcerto melhor;
    std::size_t custo = SIZE_MAX;
    if (fim) {
      std::size_t s = 0;
      while (s < a.size() && s < d.size() && a[a.size() - 1 - s] == d[d.size() - 1 - s]) ++s;
      melhor = {false, true, a.size() - s, d.size() - s};
      custo = melhor.p + melhor.q;
    }
    if (a.size() < kConfirmacao || d.size() < kConfirmacao) return melhor;
    const std::size_t np = std::min(alcance, a.size() - kConfirmacao) + 1;
    const std::size_t nq = std::min(alcance, d.size() - kConfirmacao) + 1;
    std::size_t tamanho = 16;
    while (tamanho < 2 * np) tamanho *= 2;
    tabela_.assign(tamanho, {0, 0});
    const std::size_t mascara = tamanho - 1;
    auto posicao = [&](std::uint64_t h) {
      return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> 40) & mascara;
    };
    Rolar(a, np, [&](std::size_t p, std::uint64_t h) {
      std::size_t i = posicao(h);
      while (tabela_[i].second != 0 && tabela_[i].first != h) i = (i + 1) & mascara;
      if (tabela_[i].second == 0) tabela_[i] = {h, static_cast<std::uint32_t>(p + 1)};
      return true;
    });
    Rolar(d, nq, [&](std::size_t q, std::uint64_t h) {
      if (q >= custo) return false;
      std::size_t i = posicao(h);
      while (tabela_[i].second != 0 && tabela_[i].first != h) i = (i + 1) & mascara;
      if (tabela_[i].second == 0) return true;
      const std::size_t p = tabela_[i].second - 1;
      if (p + q < custo && a.substr(p, kConfirmacao) == d.substr(q, kConfirmacao)) {
        melhor = {false, true, p, q};
        custo = p + q;
      }
      return true;
    });
    return melhor;
  }

 private:
  // The hash of every kConfirmacao bytes of `s` from each of its first `n`
  // positions, while `f` says go on.
  template <typename F>
  static void Rolar(std::string_view s, std::size_t n, F&& f) {
    constexpr std::uint64_t kBase = 1099511628211ull;
    std::uint64_t potencia = 1;
    for (std::size_t i = 0; i < kConfirmacao; ++i) potencia *= kBase;
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < kConfirmacao; ++i) h = h * kBase + static_cast<unsigned char>(s[i]);
    for (std::size_t p = 0; p < n; ++p) {
      if (!f(p, h)) return;
      if (p + kConfirmacao < s.size())
        h = h * kBase + static_cast<unsigned char>(s[p + kConfirmacao]) -
            potencia * static_cast<unsigned char>(s[p]);
    }
  }

  std::vector<std::pair<std::uint64_t, std::uint32_t>> tabela_;  // hash, first position + 1
};

// Pairs the lines before and after by position and tells of those that
// differ. The rewritten bytes arrive as the rewrite gives them; the file's
// own bytes are read again alongside, only as far as the comparison needs
// them, so neither side is held beyond the current line's unread part and a
// look ahead of fixed size.
class TComparacao final : public TGravador {
 public:
  TComparacao(TSaidaPrevia& saida, plat::File arquivo, const std::string& caminho, std::optional<bool> utf16,
              bool legada)
      : arquivo_(std::move(arquivo)),
        caminho_(caminho),
        decodAntes_(utf16),
        decodDepois_(utf16),
        montador_(saida, legada) {}

  bool Gravar(std::string_view bytes) override {
    decodDepois_.Processar(bytes, depois_);
    Andar();
    return true;
  }
  void Terminar() {
    decodDepois_.Terminar(depois_);
    Andar();
  }

 private:
  enum class TEstado { Inicio, Igual, Diferente, Resto, FimPar, Fim };

  // More of the file's own bytes.
  void Puxar() {
    if (lido_) return;
    bloco_.Limpar();
    std::ptrdiff_t n = arquivo_.Read(bloco_.Reservar(kBlocoLeitura), kBlocoLeitura);
    if (n < 0) ErroLeitura(caminho_, plat::LastSystemError());
    if (n == 0) {
      lido_ = true;
      decodAntes_.Terminar(antes_);
      return;
    }
    bloco_.Avancar(static_cast<std::size_t>(n));
    decodAntes_.Processar(bloco_.Vista(), antes_);
  }
  // The side before's current line up to `n` bytes ahead, or to its end.
  std::string_view Antes(std::size_t n) {
    while (antes_.Disponivel().size() < n && !antes_.Terminou()) Puxar();
    return antes_.Disponivel();
  }

  void Andar() {
    for (;;) {
      switch (estado_) {
        case TEstado::Inicio: {
          const TLinhas::TPasso d = depois_.HaLinha();
          if (d == TLinhas::TPasso::Espera) return;
          TLinhas::TPasso a;
          while ((a = antes_.HaLinha()) == TLinhas::TPasso::Espera) Puxar();
          temAntes_ = a == TLinhas::TPasso::Sim;
          temDepois_ = d == TLinhas::TPasso::Sim;
          if (!temAntes_ && !temDepois_) {
            estado_ = TEstado::Fim;
            break;
          }
          if (temAntes_) ++numero_;
          montador_.Comecar(numero_, temAntes_, temDepois_);
          estado_ = temAntes_ && temDepois_ ? TEstado::Igual : TEstado::Resto;
          break;
        }
        case TEstado::Igual: {
          const std::string_view d = depois_.Disponivel();
          if (d.empty() && !depois_.Terminou()) return;
          const std::string_view a = Antes(1);
          const std::size_t n = static_cast<std::size_t>(
              std::mismatch(a.begin(), a.begin() + std::min(a.size(), d.size()), d.begin()).first -
              a.begin());
          if (n > 0) {
            montador_.Comum(a.substr(0, n));
            antes_.Consumir(n);
            depois_.Consumir(n);
          } else if (a.empty() && d.empty()) {
            Fim();
          } else {
            estado_ = TEstado::Diferente;
          }
          break;
        }
        case TEstado::Diferente: {
          const TAcerto acerto = Buscar();
          if (acerto.espera) return;
          if (!acerto.achou) {
            estado_ = TEstado::Resto;
            break;
          }
          montador_.Mudanca(antes_.Disponivel().substr(0, acerto.p),
                            depois_.Disponivel().substr(0, acerto.q));
          antes_.Consumir(acerto.p);
          depois_.Consumir(acerto.q);
          estado_ = TEstado::Igual;
          break;
        }
        case TEstado::Resto: {
          // The rest of each side's line is changed.
          const std::string_view a = temAntes_ ? Antes(1) : std::string_view();
          const std::string_view d = temDepois_ ? depois_.Disponivel() : std::string_view();
          montador_.Mudanca(a, d);
          if (temAntes_) antes_.Consumir(a.size());
          if (temDepois_) depois_.Consumir(d.size());
          if (temDepois_ && !depois_.Terminou()) return;
          if (!temAntes_ || antes_.Terminou()) Fim();
          break;
        }
        case TEstado::FimPar: {
          if (temDepois_) {
            if (depois_.PassarQuebra() == TLinhas::TPasso::Espera) return;
            temDepois_ = false;
          }
          if (temAntes_) {
            while (antes_.PassarQuebra() == TLinhas::TPasso::Espera) Puxar();
            temAntes_ = false;
          }
          estado_ = TEstado::Inicio;
          break;
        }
        case TEstado::Fim: return;
      }
    }
  }

  // Both lines are taken whole.
  void Fim() {
    montador_.Terminar();
    estado_ = TEstado::FimPar;
  }

  // Wider and wider: a change nearby is found at little cost, and a
  // far one is still found.
  TAcerto Buscar() {
    for (std::size_t i = 0; i < std::size(kAlcances); ++i) {
      const std::size_t alcance = kAlcances[i];
      const std::string_view d = depois_.Disponivel();
      if (d.size() < alcance + kConfirmacao && !depois_.Terminou()) return {true, false, 0, 0};
      const std::string_view a = Antes(alcance + kConfirmacao);
      const bool fim = antes_.Terminou() && depois_.Terminou();
      TAcerto acerto = busca_.Procurar(a, d, alcance, fim);
      if (acerto.achou && (acerto.p + acerto.q <= alcance || fim || i + 1 == std::size(kAlcances)))
        return acerto;
    }
    return {};
  }

  plat::File arquivo_;
  std::string caminho_;
  TBytes bloco_;
  bool lido_ = false;
  TDecodificacao decodAntes_, decodDepois_;
  TLinhas antes_, depois_;
  TMontador montador_;
  TBusca busca_;
  TEstado estado_ = TEstado::Inicio;
  bool temAntes_ = false, temDepois_ = false;
  std::uint64_t numero_ = 0;  // lines before taken so far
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
  // The file's own bytes, read again beside the rewrite as the comparison
  // needs them.
  plat::File copia = plat::File::OpenRead(caminho, &causa);
  if (!copia.IsOpen()) ErroAbrirArquivo(caminho, causa);
  std::optional<plat::FileFacts> fatosCopia = copia.Facts();
  if (!fatosCopia) ErroAbrirArquivo(caminho, plat::LastSystemError());
  if (!(fatosCopia->id == fatos->id)) ErroArquivoAlterado(caminho);
  TComparacao comparacao(saida, std::move(copia), caminho, utf16, codificacao == TCodificacao::Legada);
  fluxo.Comecar(comparacao);
  fluxo.Processar(bloco.Vista());
  while (!lido) {
    bloco.Limpar();
    std::ptrdiff_t n = arquivo.Read(bloco.Reservar(kBlocoLeitura), kBlocoLeitura);
    if (n < 0) ErroLeitura(caminho, plat::LastSystemError());
    if (n == 0) break;
    bloco.Avancar(static_cast<std::size_t>(n));
    fluxo.Processar(bloco.Vista());
  }
  fluxo.Terminar();
  comparacao.Terminar();
  previa.ocorrencias = fluxo.Ocorrencias();
  previa.codificacao = fluxo.NomeCodificacao();
  return previa;
}
