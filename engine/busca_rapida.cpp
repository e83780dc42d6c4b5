#include "engine/busca_rapida.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t kNpos = std::string_view::npos;

// How common a byte is in ordinary text, higher for more common: space,
// the frequent lower-case letters, their capitals, then digits and
// punctuation. Only the order matters; a guess is good enough.
int Frequencia(unsigned char b) {
  static constexpr char kComuns[] = " eaotinsrhldcumfpgwybvkxjqz";
  if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 0x20);
  for (int i = 0; kComuns[i] != '\0'; ++i)
    if (kComuns[i] == b) return 100 - i;
  if (b == '\n' || b == '\r' || b == '.' || b == ',') return 60;
  if (b >= '0' && b <= '9') return 50;
  return b < 0x80 ? 40 : 30;
}

}  // namespace

TBuscaRapida::TBuscaRapida(std::string_view alvo) : reserva_(alvo) {
  const std::size_t m = alvo.size();
  if (m < 2) return;
  auto freq = [&](std::size_t i) { return Frequencia(static_cast<unsigned char>(alvo[i])); };
  filtro1_ = 0;
  for (std::size_t i = 1; i < m; ++i)
    if (freq(i) < freq(filtro1_)) filtro1_ = i;
  filtro2_ = filtro1_ == 0 ? 1 : 0;
  for (std::size_t i = 0; i < m; ++i)
    if (i != filtro1_ &&
        (freq(i) < freq(filtro2_) ||
         (freq(i) == freq(filtro2_) && alvo[i] != alvo[filtro1_] && alvo[filtro2_] == alvo[filtro1_])))
      filtro2_ = i;
}

std::size_t TBuscaRapida::Procurar(std::string_view texto, std::size_t desde) const {
  const std::string& alvo = reserva_.Alvo();
  const std::size_t m = alvo.size();
  const std::size_t n = texto.size();
  if (m == 0 || desde > n || n - desde < m) return kNpos;
  const char* t = texto.data();
  if (m == 1) {
    const void* achado = std::memchr(t + desde, alvo[0], n - desde);
    return achado ? static_cast<std::size_t>(static_cast<const char*>(achado) - t) : kNpos;
  }
  const char* a = alvo.data();
  const std::size_t fim = n - m;  // last possible start
  std::size_t pos = desde;
  // Bytes compared in full beyond the two filter bytes; once that outgrows
  // the ground covered, the filter is not paying and the linear search takes
  // over.
  std::size_t comparado = 0;
  auto confere = [&](std::size_t p) {
    comparado += m;
    return std::memcmp(t + p, a, m) == 0;
  };
#if defined(__SSE2__)
  const __m128i primeiro = _mm_set1_epi8(a[filtro1_]);
  const __m128i ultimo = _mm_set1_epi8(a[filtro2_]);
  while (pos + 15 <= fim) {  // all sixteen starts and both loads inside the text
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + pos + filtro1_));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + pos + filtro2_));
    unsigned mascara = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, primeiro), _mm_cmpeq_epi8(y, ultimo))));
    while (mascara != 0) {
      const std::size_t p = pos + static_cast<std::size_t>(__builtin_ctz(mascara));
      if (confere(p)) return p;
      mascara &= mascara - 1;
    }
    pos += 16;
    if (comparado > 4 * (pos - desde) + 4 * m) return reserva_.Procurar(texto, pos);
  }
#endif
  for (; pos <= fim; ++pos) {
    if (t[pos + filtro1_] == a[filtro1_] && t[pos + filtro2_] == a[filtro2_] && confere(pos)) return pos;
  }
  return kNpos;
}
