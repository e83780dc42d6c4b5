#include "engine/texto/reescrita_fluxo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr std::size_t kNpos = std::string_view::npos;

// Readable zero bytes after a buffer's end, so that the search may load whole
// registers past the window's last byte without a bounds test per load.
constexpr std::size_t kFolga = 64;

void Acolchoar(TBytes& b) { std::memset(b.Reservar(kFolga), 0, kFolga); }
}  // namespace

void TSaidaFluxo::Iniciar(TGravador* gravador, bool normalizar) {
  gravador_ = gravador;
  normalizar_ = normalizar;
  ok_ = true;
  normalizador_ = TNormalizador();
  buffer_.Limpar();
}

void TSaidaFluxo::Esvaziar() {
  // After a failed write the rest is dropped: the caller stops at the next block.
  if (ok_ && !buffer_.Vazio()) ok_ = gravador_->Gravar(buffer_.Vista());
  buffer_.Limpar();
}

bool TSaidaFluxo::Terminar() {
  if (normalizar_) normalizador_.Terminar(buffer_);
  Esvaziar();
  return ok_;
}

TSubstituidorFluxo::TSubstituidorFluxo(std::string_view localizar, std::string_view substituir,
                                       TOpcoesSubstituicao opcoes, const TDobraLegada* dobra,
                                       const TDuplos* duplos)
    : substituir_(substituir),
      opcoes_(opcoes),
      dobra_(dobra),
      duplos_(duplos),
      ativo_(!localizar.empty()),
      localizador_(!opcoes.IgnorarCaixa ? std::string(localizar)
                   : dobra              ? dobra->Dobrar(localizar)
                                        : ConverterMaiusculas(localizar)) {
  if (substituir_.size() <= sizeof substituir16_)
    std::memcpy(substituir16_, substituir_.data(), substituir_.size());
  if (localizador_.Tamanho() <= sizeof localizar16_)
    std::memcpy(localizar16_, localizador_.Alvo().data(), localizador_.Tamanho());
  for (std::size_t k = 0; k < sizeof localizar16_; ++k)
    if (localizar16_[k] >= 'A' && localizar16_[k] <= 'Z') caixa16_[k] = 0x20;
}

void TSubstituidorFluxo::Reiniciar() {
  ativo_ = localizador_.Tamanho() > 0;
  original_.Limpar();
  dobrado_.Limpar();
  desvios_.clear();
  lido_ = desde_ = passado_ = 0;
  dobrada_ = false;
  ocorrencias_ = 0;
  segundos_.Limpar();
  marcados_ = 0;
  aposLider_ = false;
}

// Which bytes come second in their character: it depends only on the bytes
// before, so each byte is marked once, as it arrives.
void TSubstituidorFluxo::MarcarSegundos() {
  const auto* o = reinterpret_cast<const unsigned char*>(original_.Dados());
  const std::size_t n = original_.Tamanho();
  // Locals, not members: the marks are chars, which may alias anything, so
  // a member would go to memory at every byte.
  const bool* lider = duplos_->lider.data();
  const bool* segundo = duplos_->segundo.data();
  bool apos = aposLider_;
  char* marca = segundos_.Reservar(n - marcados_);
  for (std::size_t k = marcados_; k < n; ++k) {
    const bool s = apos & segundo[o[k]];
    *marca++ = static_cast<char>(s);
    apos = !s & lider[o[k]];
  }
  aposLider_ = apos;
  segundos_.Avancar(n - marcados_);
  marcados_ = n;
}

void TSubstituidorFluxo::Dobrar(bool fim) {
  if (dobra_) {
    // A code page's characters are single bytes: nothing waits for the next piece.
    dobra_->Dobrar(original_.Vista().substr(lido_), dobrado_, &desvios_, lido_);
    lido_ = original_.Tamanho();
    return;
  }
  lido_ += DobrarMaiusculas(original_.Vista().substr(lido_), fim, dobrado_, &desvios_, lido_);
}

void TSubstituidorFluxo::Processar(bool fim, TSaidaFluxo& saida) {
  const std::size_t m = localizador_.Tamanho();
  if (ativo_) {
    if (duplos_) MarcarSegundos();
    Acolchoar(original_);
    bool trocados = false;
    // A window that starts with a continuation byte may begin inside a
    // letter whose first byte has already gone: only the folded copy kept
    // from before knows how that byte folds.
    const bool meioDeLetra =
        !dobra_ && !original_.Vazio() && (static_cast<unsigned char>(original_.Dados()[0]) & 0xC0) == 0x80;
    if (opcoes_.IgnorarCaixa && desvios_.empty() && !meioDeLetra && PodeTrocarTodas(saida)) {
      // Plain ASCII needs no folded copy: the search folds as it reads. The
      // window lines up with its folded form byte for byte, so dropping the
      // folded copy changes no offset.
      dobrada_ = false;
      dobrado_.Limpar();
      lido_ = 0;
      // When it stops before a byte of another kind, the window is folded
      // and the search goes on there; the bytes before the stop are ASCII,
      // so desde_ is the same offset in the folded copy.
      trocados = TrocarTodas<true>(original_.Vista(), saida);
    }
    if (opcoes_.IgnorarCaixa && !trocados) {
      dobrada_ = true;
      Dobrar(fim);
      Acolchoar(dobrado_);
    }
    const std::string_view janela = dobrada_ ? dobrado_.Vista() : original_.Vista();
    if (!trocados && m == 1) trocados = TrocarBytes(janela, saida);
    if (!trocados && PodeTrocarTodas(saida) && desvios_.empty()) trocados = TrocarTodas<false>(janela, saida);
    for (std::size_t f = trocados ? kNpos : localizador_.Procurar(janela, desde_); f != kNpos;
         f = localizador_.Procurar(janela, desde_)) {
      std::size_t a = f;
      std::size_t b = f + m;
      if (!desvios_.empty()) {
        // A match whose edge cuts an original character in two is not taken.
        a = PosicaoOriginal(desvios_, 0, f);
        b = PosicaoOriginal(desvios_, 0, f + m);
        if (a == kNpos || b == kNpos) {
          desde_ = f + 1;
          continue;
        }
      }
      // Nor one that starts on the second byte of a character (the 5C of
      // 表, 95 5C, is no backslash). The search is whole characters of the
      // code page, so a match that starts on a character's first byte ends
      // on a character's last.
      if (duplos_ && segundos_.Dados()[a] != 0) {
        desde_ = f + 1;
        continue;
      }
      Passar(saida, original_.Vista().substr(passado_, a - passado_));
      saida.Receber(substituir_);
      if (relator_) [[unlikely]]
        relator_->Troca(original_.Vista().substr(a, b - a), substituir_);
      passado_ = b;
      desde_ = f + m;
      ++ocorrencias_;
      if (!opcoes_.SubstituirTodas) {
        ativo_ = false;
        break;
      }
    }
    if (ativo_ && !fim) {
      // Only the last m - 1 bytes of the window may begin a match that
      // bytes still to come complete.
      const std::size_t guarda = janela.size() >= m - 1 ? janela.size() - (m - 1) : 0;
      Descartar(std::max(desde_, guarda), saida);
      return;
    }
  }
  Passar(saida, original_.Vista().substr(passado_));
  original_.Limpar();
  dobrado_.Limpar();
  desvios_.clear();
  lido_ = desde_ = passado_ = 0;
  dobrada_ = false;
  segundos_.Limpar();
  marcados_ = 0;
}

// Drops the window's bytes before `pedido`, passing on those not replaced.
void TSubstituidorFluxo::Descartar(std::size_t pedido, TSaidaFluxo& saida) {
  TCorte corte{pedido, pedido};
  if (dobrada_) {
    corte = CortarDobrado(desvios_, pedido);
    dobrado_.Descartar(corte.dobrado);
    lido_ -= corte.original;
  }
  if (corte.original > passado_) {
    Passar(saida, original_.Vista().substr(passado_, corte.original - passado_));
    passado_ = corte.original;
  }
  original_.Descartar(corte.original);
  if (duplos_) {
    segundos_.Descartar(corte.original);
    marcados_ -= corte.original;
  }
  passado_ -= corte.original;
  desde_ = pedido - corte.dobrado;
}

// Dense one-byte matches ("a" in text that is a third a's) make a call per
// match too dear: this walks the window sixteen bytes at a time, copying a
// block without the byte whole and any other byte by byte, straight into the
// output buffer. Only where window and original line up byte for byte and
// nothing normalises the output.
bool TSubstituidorFluxo::TrocarBytes(std::string_view janela, TSaidaFluxo& saida) {
#if defined(__SSE2__)
  TBytes* destino = saida.Direta();
  const std::size_t r = substituir_.size();
  if (destino == nullptr || r > sizeof substituir16_ || !desvios_.empty() || !opcoes_.SubstituirTodas ||
      duplos_ != nullptr || relator_ != nullptr)
    return false;
  const std::size_t n = janela.size();
  const char* o = original_.Dados();
  const char* j = janela.data();
  if (passado_ < desde_) destino->Acrescentar({o + passado_, desde_ - passado_});
  // Each byte gives at most max(r, 1) bytes; the slack takes the last
  // whole-register store of the replacement.
  char* w = destino->Reservar((n - desde_) * std::max<std::size_t>(r, 1) + 16);
  const __m128i alvo = _mm_set1_epi8(localizador_.Alvo()[0]);
  const __m128i troca = _mm_loadu_si128(reinterpret_cast<const __m128i*>(substituir16_));
  std::size_t achados = 0;
  std::size_t i = desde_;
  const char c = localizador_.Alvo()[0];
  const char primeiro = substituir16_[0];
  // Branch-free: in dense random text a branch per byte mispredicts at every
  // other match. The replacement is stored at every byte; a byte that is no
  // match then overwrites its first position and takes one.
  // r - 1 wraps for an empty replacement; the sum below wraps back to 0.
  const std::size_t passo = r - 1;
  auto umByte = [&](std::size_t k) {
    // All ones on a match, else zero; masks rather than conditions, which
    // the compiler would turn back into a branch.
    const std::size_t achou = 0 - static_cast<std::size_t>(j[k] == c);
    const unsigned char b = static_cast<unsigned char>(o[k]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), troca);
    *w = static_cast<char>(b ^ ((b ^ static_cast<unsigned char>(primeiro)) & achou));
    w += 1 + (passo & achou);
    achados -= achou;  // adds one per match
  };
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(j + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, alvo)) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + i)));
      w += 16;
      continue;
    }
    for (std::size_t k = i; k < i + 16; ++k) umByte(k);
  }
  for (; i < n; ++i) umByte(i);
  destino->Ate(w);
  ocorrencias_ += achados;
  passado_ = desde_ = n;
  saida.Conferir();
  return true;
#else
  (void)janela;
  (void)saida;
  return false;
#endif
}

namespace {
#if defined(__SSE2__)
// Copies n bytes; may write up to 64 bytes past d + n and read up to 64
// past s + n. A fixed 64-byte copy covers nearly every run between matches
// in ordinary text, with no branch to mispredict on its length.
inline void CopiarCorrida(char* d, const char* s, std::size_t n) {
  std::size_t k = 0;
  do {
    for (int q = 0; q < 4; ++q)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k + 16 * q),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + 16 * q)));
    k += 64;
  } while (k < n);
}
#endif
}  // namespace

bool TSubstituidorFluxo::PodeTrocarTodas(TSaidaFluxo& saida) const {
#if defined(__SSE2__)
  // These passes know nothing of characters of two bytes.
  const std::size_t m = localizador_.Tamanho();
  return saida.Direta() != nullptr && m >= 2 && m <= sizeof localizar16_ && opcoes_.SubstituirTodas &&
         duplos_ == nullptr && relator_ == nullptr;
#else
  (void)saida;
  return false;
#endif
}

// Every match of a search text of 2 to 16 bytes, found and replaced in one
// pass straight into the output buffer: the first-and-last-byte filter of
// TBuscaRapida over 64 starts at a time, each candidate checked with one
// 16-byte compare, and the run before it copied inline. On ordinary text a
// match comes every few dozen bytes, so what a match costs beyond its bytes
// decides the speed. A candidate costs a bounded amount whatever the text,
// so this stays linear without the fallback TBuscaRapida needs. Only where
// window and original line up byte for byte (PodeTrocarTodas, and no desvio)
// and nothing normalises the output; the bytes after the last match stay for
// Processar to pass on.
//
// kAscii searches the original, ignoring case, as long as every byte it
// reads is ASCII: there upper-casing changes only a-z, so a byte agrees with
// a letter of the folded search text when it agrees once 0x20 is OR-ed into
// both, and with any other byte when it is that byte. At the first 64 starts
// that would read another byte it stops, leaving desde_ there, and returns
// false; the rest needs the folded copy.
template <bool kAscii>
bool TSubstituidorFluxo::TrocarTodas(std::string_view janela, TSaidaFluxo& saida) {
#if defined(__SSE2__)
  TBytes* destino = saida.Direta();
  const std::size_t m = localizador_.Tamanho();
  const std::size_t n = janela.size();
  if (desde_ > n || n - desde_ < m) return true;
  const std::size_t r = substituir_.size();
  const char* o = original_.Dados();
  const char* t = janela.data();
  const std::size_t fim = n - m;  // last possible start
  const unsigned todos = (1u << m) - 1;
  const __m128i caixa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(caixa16_));
  const __m128i alvo =
      kAscii ? _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(localizar16_)), caixa)
             : _mm_loadu_si128(reinterpret_cast<const __m128i*>(localizar16_));
  const __m128i troca = _mm_loadu_si128(reinterpret_cast<const __m128i*>(substituir16_));
  const __m128i caixaPrimeiro = _mm_set1_epi8(caixa16_[0]);
  const __m128i caixaUltimo = _mm_set1_epi8(caixa16_[m - 1]);
  const __m128i primeiro = _mm_set1_epi8(static_cast<char>(localizar16_[0] | (kAscii ? caixa16_[0] : 0)));
  const __m128i ultimo =
      _mm_set1_epi8(static_cast<char>(localizar16_[m - 1] | (kAscii ? caixa16_[m - 1] : 0)));
  // Room for the run before a match, the replacement and the slack of the
  // whole-register stores; made anew only when a match finds too little.
  std::size_t sala = n - passado_ + r + 2 * kFolga;
  char* w = destino->Reservar(sala);
  char* fimSala = w + sala;
  std::size_t achados = 0;
  bool completa = true;
  std::size_t pos = desde_;
  for (; pos <= fim; pos += 64) {
    __m128i x[4], y[4];
    for (int k = 0; k < 4; ++k) {
      x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + pos + 16 * k));
      y[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + pos + m - 1 + 16 * k));
    }
    if constexpr (kAscii) {
      // Every byte a start of these 64 can reach: x covers the first 64, and
      // with m <= 16 the last y covers the rest (the slack reads as zero).
      const __m128i todosBytes =
          _mm_or_si128(_mm_or_si128(_mm_or_si128(x[0], x[1]), _mm_or_si128(x[2], x[3])), y[3]);
      if (_mm_movemask_epi8(todosBytes) != 0) {
        completa = false;
        break;
      }
    }
    std::uint64_t mascara = 0;
    for (int k = 0; k < 4; ++k) {
      __m128i a = x[k], b = y[k];
      if constexpr (kAscii) {
        a = _mm_or_si128(a, caixaPrimeiro);
        b = _mm_or_si128(b, caixaUltimo);
      }
      const __m128i ambos = _mm_and_si128(_mm_cmpeq_epi8(a, primeiro), _mm_cmpeq_epi8(b, ultimo));
      mascara |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(ambos))) << (16 * k);
    }
    if (fim - pos < 63) mascara &= (std::uint64_t{2} << (fim - pos)) - 1;  // starts past fim
    while (mascara != 0) {
      const std::size_t p = pos + static_cast<std::size_t>(__builtin_ctzll(mascara));
      mascara &= mascara - 1;
      if (p < passado_) continue;  // inside the match just taken
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + p));
      if constexpr (kAscii) v = _mm_or_si128(v, caixa);
      if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, alvo))) & todos) != todos) continue;
      const std::size_t corrida = p - passado_;
      if (static_cast<std::size_t>(fimSala - w) < corrida + r + 2 * kFolga) {
        destino->Ate(w);
        sala = 2 * (corrida + r + 2 * kFolga) + (n - p);
        w = destino->Reservar(sala);
        fimSala = w + sala;
      }
      CopiarCorrida(w, o + passado_, corrida);
      w += corrida;
      if (r <= sizeof substituir16_)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), troca);
      else
        std::memcpy(w, substituir_.data(), r);
      w += r;
      passado_ = p + m;
      ++achados;
    }
  }
  destino->Ate(w);
  ocorrencias_ += achados;
  desde_ = std::max(passado_, completa ? fim + 1 : pos);  // every start before it is searched
  saida.Conferir();
  return completa;
#else
  (void)janela;
  (void)saida;
  return false;
#endif
}

namespace {
bool TemQuebra(std::string_view texto) { return texto.find_first_of("\r\n") != std::string_view::npos; }
}  // namespace

// The second normalisation is the identity when neither text holds a break:
// the replaced text then still has every CR followed by an LF and ends with
// a break, since a match can neither split a CR LF pair nor take the last one.
// A regular expression's match holds no break either (it stays within a
// line), so there too only a break in the replacement needs the second
// normalisation.
TReescritaFluxo::TReescritaFluxo(std::string_view localizar, std::string_view substituir,
                                 TOpcoesSubstituicao opcoes, const TDobraLegada* dobra, const TDuplos* duplos,
                                 const TCodigoLegado* legado)
    : normalizarSaida_(TemQuebra(localizar) || TemQuebra(substituir)),
      substituidor_(opcoes.Regex ? std::string_view() : localizar, substituir, opcoes, dobra, duplos),
      regex_(opcoes.Regex ? std::make_unique<TSubstituidorRegex>(localizar, substituir, opcoes, legado)
                          : nullptr) {}

void TReescritaFluxo::Relatar(TRelatoTrocas* relato, TExibicao exibicao) {
  relatando_ = relato != nullptr;
  relator_.Iniciar(relato, exibicao);
  substituidor_.Relatar(relatando_ ? &relator_ : nullptr);
  if (regex_) regex_->Relatar(relatando_ ? &relator_ : nullptr);
}

void TReescritaFluxo::Comecar(TGravador& gravador) {
  normalizador_ = TNormalizador();
  substituidor_.Reiniciar();
  if (regex_) regex_->Reiniciar();
  if (relatando_) relator_.Reiniciar();
  saida_.Iniciar(&gravador, normalizarSaida_);
}

bool TReescritaFluxo::Processar(std::string_view pedaco) {
  if (regex_) {
    normalizador_.Processar(pedaco, regex_->Entrada());
    regex_->Processar(false, saida_);
  } else {
    normalizador_.Processar(pedaco, substituidor_.Entrada());
    substituidor_.Processar(false, saida_);
  }
  return saida_.Ok();
}

bool TReescritaFluxo::Terminar() {
  if (regex_) {
    normalizador_.Terminar(regex_->Entrada());
    regex_->Processar(true, saida_);
  } else {
    normalizador_.Terminar(substituidor_.Entrada());
    substituidor_.Processar(true, saida_);
  }
  if (relatando_) relator_.Terminar();
  return saida_.Terminar();
}
