#include "engine/texto/substituidor_regex.h"

#include <algorithm>
#include <cstring>

#include "catalogs/erro.h"
#include "engine/regex/programa.h"
#include "engine/texto/reescrita_fluxo.h"
#include "engine/texto/utf8_valido.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t kNpos = ~std::size_t{0};
// Characters handed to the machine at a time; one by one after a literal
// start was found, so that the search goes back to the bytes as soon as no
// thread is left (each character fed costs a pass over the threads).
constexpr std::size_t kLote = 256;
constexpr std::size_t kLoteCandidato = 1;

// A byte that is no character of the text (not UTF-8 where UTF-8 is read,
// or one the code page leaves unassigned) reads as a lone surrogate, as
// Python's surrogateescape does: no pattern character, class or case fold
// reaches it but those that take any character.
constexpr char32_t kAvulso = 0xDC00;
// A pair of a double-byte code page the system did not name: a private
// use character of its own, one per pair.
constexpr char32_t kParSemNome = 0xF0000;

bool Continuacao(unsigned char b) { return (b & 0xC0) == 0x80; }

// The letters beyond ASCII whose upper case is ASCII (ı to I, ſ to S, and
// ß to SS) in UTF-8 or in the code page: a search of the bytes for an
// ASCII letter ignoring case would miss them.
std::uint64_t LetrasAsciiDeOutras(const TCodigoLegado* legado) {
  std::uint64_t letras = 0;
  auto marcar = [&](char32_t c) {
    if (c == kSharpS) c = U'S';
    const char32_t m = MaiusculaRegex(c);
    if (m >= 'A' && m <= 'Z') letras |= std::uint64_t{1} << (m - 'A');
  };
  for (char32_t c = 0x80; c < 0x800; ++c) marcar(c);
  if (legado)
    for (unsigned b = 0x80; b < 256; ++b)
      if (legado->Caractere(static_cast<unsigned char>(b)) != kSemCaractere)
        marcar(legado->Caractere(static_cast<unsigned char>(b)));
  return letras;
}

bool Marcada(std::uint64_t letras, char32_t c) {
  return c >= 'A' && c <= 'Z' && ((letras >> (c - 'A')) & 1) != 0;
}

}  // namespace

TSubstituidorRegex::TSubstituidorRegex(std::string_view padrao, std::string_view substituir,
                                       TOpcoesSubstituicao opcoes, const TCodigoLegado* legado)
    : regex_(padrao, opcoes.IgnorarCaixa),
      opcoes_(opcoes),
      legado_(legado),
      duplos_(legado ? legado->Duplos() : nullptr) {
  busca_.emplace(regex_);
  const TModeloSubstituicao modelo(substituir, regex_);
  for (const TModeloSubstituicao::TParte& p : modelo.Partes()) {
    TParte parte;
    parte.grupo = p.grupo;
    if (p.grupo < 0) {
      if (!legado_)
        parte.literal = p.literal;
      else if (!legado_->Converter(p.literal, parte.literal))
        codificavel_ = false;
    }
    partes_.push_back(std::move(parte));
  }

  // The characters every match starts with, as far as their bytes can be
  // searched as they are: ignoring case, only ASCII letters that nothing
  // beyond ASCII folds to, and never in a double-byte code page, where a
  // byte found may be the second of a character.
  if (duplos_) return;
  const TProgramaRegex& prog = *regex_.Programa();
  const std::uint64_t outras = opcoes.IgnorarCaixa ? LetrasAsciiDeOutras(legado_) : 0;
  for (; prefixo_.instrucoes < prog.instrucoes.size(); ++prefixo_.instrucoes) {
    const TInstrucao& i = prog.instrucoes[prefixo_.instrucoes];
    if (i.op == TOp::Salvar) {
      prefixo_.salvar.emplace_back(i.a, prefixo_.bytes.size());
      continue;
    }
    if (i.op != TOp::Caractere) break;
    const char32_t c = i.a;
    if (opcoes.IgnorarCaixa && (c >= 0x80 || Marcada(outras, c))) break;
    if (c >= 0xD800 && c <= 0xDFFF) break;
    std::string bytes = CodificarUtf8(c);
    if (legado_) {
      std::string convertido;
      if (!legado_->Converter(bytes, convertido) || convertido.size() != 1) break;
      bytes = convertido;
    }
    const bool letra = opcoes.IgnorarCaixa && c >= 'A' && c <= 'Z';
    prefixo_.bytes += letra ? std::string(1, static_cast<char>(c | 0x20)) : bytes;
    prefixo_.caixa.append(bytes.size(), letra ? '\x20' : '\0');
  }
  temPrefixo_ = !prefixo_.bytes.empty();
  // Each candidate would otherwise cost a pass of the machine per
  // character and its thread lists, many times the search of the bytes.
  direto_ =
      temPrefixo_ && std::all_of(prog.instrucoes.begin(), prog.instrucoes.end(), [](const TInstrucao& i) {
        return i.op == TOp::Caractere || i.op == TOp::Classe || i.op == TOp::Qualquer ||
               i.op == TOp::Salvar || i.op == TOp::FimLinha || i.op == TOp::Casou;
      });
  direta_.grupos.assign(2 * static_cast<std::size_t>(prog.grupos), kSemPosicao);
}

TSubstituidorRegex::~TSubstituidorRegex() = default;

void TSubstituidorRegex::Reiniciar() {
  // The machine keeps what it told (Seguro never moves back): a new text
  // needs a new one.
  busca_.emplace(regex_);
  janela_.Limpar();
  base_ = lido_ = passado_ = semCr_ = semPrefixo_ = 0;
  aposCr_ = linhaAberta_ = false;
  ativo_ = true;
  ocorrencias_ = 0;
}

void TSubstituidorRegex::Passar(TSaidaFluxo& saida, std::string_view bytes) {
  if (bytes.empty()) return;
  saida.Receber(bytes);
  if (relator_) [[unlikely]]
    relator_->Comum(bytes);
}

// Replaces every match the machine has decided.
void TSubstituidorRegex::Emitir(TSaidaFluxo& saida) {
  while (busca_->Proxima(ocorrencia_))
    if (ativo_) Trocar(saida, ocorrencia_);
}

void TSubstituidorRegex::Trocar(TSaidaFluxo& saida, const TOcorrenciaRegex& o) {
  const char* d = janela_.Dados();
  auto trecho = [&](std::uint64_t a, std::uint64_t b) {
    return std::string_view(d + (a - base_), static_cast<std::size_t>(b - a));
  };
  Passar(saida, trecho(passado_, o.inicio));
  troca_.clear();
  for (const TParte& p : partes_) {
    if (p.grupo < 0) {
      troca_ += p.literal;
    } else {
      const std::uint64_t a = o.grupos[2 * p.grupo], b = o.grupos[2 * p.grupo + 1];
      if (a != kSemPosicao && b != kSemPosicao) troca_ += trecho(a, b);
    }
  }
  saida.Receber(troca_);
  if (relator_) [[unlikely]]
    relator_->Troca(trecho(o.inicio, o.fim), troca_);
  passado_ = o.fim;
  ++ocorrencias_;
  if (!opcoes_.SubstituirTodas) ativo_ = false;
}

TSubstituidorRegex::TDireto TSubstituidorRegex::Direto(const unsigned char* t, std::size_t k, std::size_t n,
                                                       bool fim, std::size_t& ate) {
  const TProgramaRegex& prog = *regex_.Programa();
  std::uint64_t* grupos = direta_.grupos.data();
  const std::size_t slots = direta_.grupos.size();
  for (const auto& [slot, desvio] : prefixo_.salvar)
    if (slot < slots) grupos[slot] = base_ + k + desvio;
  std::size_t pos = k + prefixo_.bytes.size();
  for (std::size_t pc = prefixo_.instrucoes; pc < prog.instrucoes.size(); ++pc) {
    const TInstrucao& i = prog.instrucoes[pc];
    // The line ends at a CR, or at the text's end once it has all come.
    if (pos == n && !fim && i.op != TOp::Salvar && i.op != TOp::Casou) return TDireto::Indeciso;
    const bool fimLinha = pos == n || t[pos] == '\r';
    switch (i.op) {
      case TOp::Salvar:
        if (i.a < slots) grupos[i.a] = base_ + pos;
        break;
      case TOp::FimLinha:
        if (!fimLinha) return TDireto::NaoCasou;
        break;
      case TOp::Casou:
        direta_.inicio = grupos[0];
        direta_.fim = grupos[1];
        ate = pos;
        return TDireto::Casou;
      default: {
        if (fimLinha) return TDireto::NaoCasou;
        char32_t c = t[pos];
        const std::size_t comp = !legado_ && c < 0x80 ? 1 : Decodificar(t, pos, n, fim, c);
        if (comp == 0) return TDireto::Indeciso;
        if (prog.ignorarCaixa) {
          // Its two letters may be matched apart: the machine knows how.
          if (c == kSharpS) return TDireto::Indeciso;
          c = MaiusculaRegex(c);
        }
        const bool toma =
            i.op == TOp::Qualquer || (i.op == TOp::Caractere ? c == i.a : prog.classes[i.a].Contem(c));
        if (!toma) return TDireto::NaoCasou;
        pos += comp;
      }
    }
  }
  return TDireto::NaoCasou;
}

std::size_t TSubstituidorRegex::Decodificar(const unsigned char* t, std::size_t i, std::size_t n, bool fim,
                                            char32_t& c) const {
  const unsigned char b = t[i];
  if (legado_) {
    auto sozinho = [&](unsigned char x) {
      const char32_t u = legado_->Caractere(x);
      return u == kSemCaractere ? kAvulso + x : u;
    };
    if (duplos_ && duplos_->lider[b]) {
      if (i + 1 >= n) {
        if (!fim) return 0;
      } else if (t[i + 1] != '\r' && duplos_->segundo[t[i + 1]]) {
        c = legado_->Par(b, t[i + 1]);
        if (c == kSemCaractere) c = kParSemNome + b * 256u + t[i + 1];
        return 2;
      }
    }
    c = sozinho(b);
    return 1;
  }
  if (b < 0x80) {
    c = b;
    return 1;
  }
  // Strict UTF-8, as Utf8Valido reads it: no overlong form, no surrogate,
  // nothing past U+10FFFF. Anything else is a stray byte.
  std::size_t comp = 0;
  unsigned char menor = 0x80, maior = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    comp = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    comp = 3;
    if (b == 0xE0) menor = 0xA0;
    if (b == 0xED) maior = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    comp = 4;
    if (b == 0xF0) menor = 0x90;
    if (b == 0xF4) maior = 0x8F;
  }
  if (comp == 0) {
    c = kAvulso + b;
    return 1;
  }
  char32_t u = b & (0x7F >> comp);
  for (std::size_t k = 1; k < comp; ++k) {
    if (i + k >= n) {
      if (!fim) return 0;
      c = kAvulso + b;
      return 1;
    }
    const unsigned char x = t[i + k];
    if (x < (k == 1 ? menor : 0x80) || x > (k == 1 ? maior : 0xBF)) {
      c = kAvulso + b;
      return 1;
    }
    u = (u << 6) | (x & 0x3F);
  }
  c = u;
  return comp;
}

TCaractere TSubstituidorRegex::Anterior(const unsigned char* t, std::size_t de, std::size_t k) const {
  char32_t c = 0;
  if (!legado_ && t[k - 1] >= 0x80) {
    // A character of several bytes ends at k when one starts up to three
    // bytes before and reads as exactly that long.
    for (std::size_t comp = 2; comp <= 4 && k >= de + comp; ++comp) {
      if (Continuacao(t[k - comp])) continue;
      if (Decodificar(t, k - comp, k, true, c) == comp) return {c, base_ + k - comp};
      break;
    }
  }
  Decodificar(t, k - 1, k, true, c);
  return {c, base_ + k - 1};
}

std::size_t TSubstituidorRegex::ProcurarPrefixo(const unsigned char* t, std::size_t de,
                                                std::size_t ate) const {
  const std::size_t m = prefixo_.bytes.size();
  if (ate < de || ate - de < m) return kNpos;
  const auto* p = reinterpret_cast<const unsigned char*>(prefixo_.bytes.data());
  const auto* cx = reinterpret_cast<const unsigned char*>(prefixo_.caixa.data());
  auto confere = [&](std::size_t k) {
    for (std::size_t j = 0; j < m; ++j)
      if ((t[k + j] | cx[j]) != p[j]) return false;
    return true;
  };
  const std::size_t ultimo = ate - m;  // the last start whose bytes have all arrived
  std::size_t k = de;
#if defined(__SSE2__)
  const __m128i primeiro = _mm_set1_epi8(static_cast<char>(p[0]));
  const __m128i caixaPrimeiro = _mm_set1_epi8(static_cast<char>(cx[0]));
  const __m128i fim = _mm_set1_epi8(static_cast<char>(p[m - 1]));
  const __m128i caixaFim = _mm_set1_epi8(static_cast<char>(cx[m - 1]));
  for (; k + 15 <= ultimo; k += 16) {
    const __m128i x = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + k)), caixaPrimeiro);
    const __m128i y =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + k + m - 1)), caixaFim);
    unsigned mascara = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, primeiro), _mm_cmpeq_epi8(y, fim))));
    while (mascara != 0) {
      const std::size_t c = k + static_cast<std::size_t>(__builtin_ctz(mascara));
      if (confere(c)) return c;
      mascara &= mascara - 1;
    }
  }
#endif
  for (; k <= ultimo; ++k)
    if (confere(k)) return k;
  return kNpos;
}

std::size_t TSubstituidorRegex::Pular(std::size_t i, std::size_t n) {
  const auto* t = reinterpret_cast<const unsigned char*>(janela_.Dados());
  // The line's end, or the window's when it has not arrived; each byte is
  // looked at once however often the search comes back.
  const std::size_t desde = std::max<std::size_t>(i, static_cast<std::size_t>(semCr_ - base_));
  const void* achado = desde < n ? std::memchr(t + desde, '\r', n - desde) : nullptr;
  const std::size_t cr = achado ? static_cast<std::size_t>(static_cast<const unsigned char*>(achado) - t) : n;
  semCr_ = base_ + cr;
  std::size_t ate;
  candidato_ = false;
  if (regex_.Programa()->ancorado) {
    if (!linhaAberta_) return i;  // only the line's start may begin a match
    if (cr < n) return cr;
    ate = n - 1;
  } else {
    // Searched up to the window's end rather than the line's: a short
    // line would otherwise be searched mostly a byte at a time, in the
    // tail the vector search leaves, and what lies past the break waits
    // in semPrefixo_ for the next line.
    const std::size_t m = prefixo_.bytes.size();
    std::size_t k = semPrefixo_ > base_ + i ? static_cast<std::size_t>(semPrefixo_ - base_) : i;
    if (k < n) {
      k = ProcurarPrefixo(t, k, n);
      if (k != kNpos)
        semPrefixo_ = base_ + k;
      else if (n >= m)
        semPrefixo_ = std::max(semPrefixo_, base_ + (n - m + 1));
    }
    if (k != kNpos && k < n && k + m <= cr) {
      candidato_ = true;
      return k;
    }
    if (cr < n) return cr;
    // The last bytes may begin a candidate that the next piece completes.
    if (n < i + m) return i;
    ate = n - m;
  }
  // Back to a character's first byte: a byte that continues none read
  // before it (a UTF-8 lead or ASCII), or a stray one.
  if (!legado_)
    for (int k = 0; k < 3 && ate > i && Continuacao(t[ate]); ++k) --ate;
  return ate > i ? ate : i;
}

void TSubstituidorRegex::Processar(bool fim, TSaidaFluxo& saida) {
  const auto* t = reinterpret_cast<const unsigned char*>(janela_.Dados());
  const std::size_t n = janela_.Tamanho();
  std::size_t i = static_cast<std::size_t>(lido_ - base_);
  const bool pular = temPrefixo_ || regex_.Programa()->ancorado;
  const std::size_t lote = temPrefixo_ ? kLoteCandidato : kLote;
  while (ativo_ && i < n) {
    if (aposCr_) {
      aposCr_ = false;
      if (t[i] == '\n') {
        ++i;
        continue;
      }
    }
    if (t[i] == '\r') {
      busca_->Terminar(base_ + i);
      linhaAberta_ = false;
      aposCr_ = true;
      ++i;
      Emitir(saida);
      continue;
    }
    if (pular && busca_->Ocioso()) {
      const std::size_t k = Pular(i, n);
      if (direto_ && candidato_) {
        std::size_t ate = 0;
        char32_t c = 0;
        const TDireto d = Direto(t, k, n, fim, ate);
        // No match here: past this character, as the machine would go.
        if (d == TDireto::NaoCasou) ate = k + Decodificar(t, k, n, fim, c);
        if (d != TDireto::Indeciso && ate > k) {
          if (d == TDireto::Casou) Trocar(saida, direta_);
          busca_->Saltar(Anterior(t, i, ate));
          linhaAberta_ = true;
          i = ate;
          continue;
        }
      }
      if (k > i) {
        busca_->Saltar(Anterior(t, i, k));
        linhaAberta_ = true;
        i = k;
        continue;
      }
    }
    lote_.clear();
    bool falta = false;
    while (lote_.size() < lote && i < n && t[i] != '\r') {
      char32_t c;
      const std::size_t comp = Decodificar(t, i, n, fim, c);
      if (comp == 0) {
        falta = true;
        break;
      }
      lote_.push_back({c, base_ + i});
      i += comp;
    }
    if (!lote_.empty()) {
      busca_->Alimentar(lote_);
      linhaAberta_ = true;
      Emitir(saida);
    }
    if (falta) break;
  }
  if (fim || !ativo_) {
    // The text reaches here ending with a break; one that did not would
    // still have its last line searched.
    if (ativo_ && linhaAberta_) {
      busca_->Terminar(base_ + n);
      Emitir(saida);
    }
    Passar(saida, janela_.Vista().substr(static_cast<std::size_t>(passado_ - base_)));
    base_ = passado_ = lido_ = semCr_ = semPrefixo_ = base_ + n;
    janela_.Limpar();
    linhaAberta_ = false;
    return;
  }
  lido_ = base_ + i;
  const std::uint64_t seguro = busca_->Seguro();
  if (seguro > passado_) {
    Passar(saida, janela_.Vista().substr(static_cast<std::size_t>(passado_ - base_),
                                         static_cast<std::size_t>(seguro - passado_)));
    passado_ = seguro;
  }
  janela_.Descartar(static_cast<std::size_t>(passado_ - base_));
  base_ = passado_;
}

bool RegexDispensaExame(std::string_view padrao, std::string_view substituir, TOpcoesSubstituicao opcoes,
                        const TCodigoLegado& legado) {
  if (!SoAscii(padrao) || !SoAscii(substituir) || legado.Duplos() != nullptr) return false;
  std::optional<TRegex> regex;
  try {
    regex.emplace(padrao, opcoes.IgnorarCaixa);
  } catch (const TErro&) {
    return false;
  }
  std::uint64_t letras = 0;  // A-Z the pattern may match
  auto marcar = [&](char32_t c) {
    if (c >= 'A' && c <= 'Z') letras |= std::uint64_t{1} << (c - 'A');
  };
  const TProgramaRegex& prog = *regex->Programa();
  for (const TInstrucao& i : prog.instrucoes) {
    switch (i.op) {
      case TOp::Qualquer:
      case TOp::Limite:
      case TOp::NaoLimite: return false;
      case TOp::Caractere:
        if (i.a >= 0x80) return false;
        marcar(i.a);
        break;
      case TOp::Classe:
        for (const auto& [a, b] : prog.classes[i.a].faixas) {
          if (b >= 0x80) return false;
          for (char32_t c = a; c <= b; ++c) marcar(c);
        }
        break;
      default: break;
    }
  }
  return !opcoes.IgnorarCaixa || (letras & LetrasAsciiDeOutras(&legado)) == 0;
}
