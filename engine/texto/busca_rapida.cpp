#include "engine/texto/busca_rapida.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr std::size_t kNpos = std::string_view::npos;
}  // namespace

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
    return std::memcmp(t + p + 1, a + 1, m - 2) == 0;
  };
#if defined(__SSE2__)
  const __m128i primeiro = _mm_set1_epi8(a[0]);
  const __m128i ultimo = _mm_set1_epi8(a[m - 1]);
  while (pos + 15 <= fim) {  // all sixteen starts and both loads inside the text
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + pos));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + pos + m - 1));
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
  // Byte by byte where there is no SSE2, and for the last starts: the same
  // hand-over keeps this linear too.
  for (; pos <= fim; ++pos) {
    if (t[pos] == a[0] && t[pos + m - 1] == a[m - 1] && confere(pos)) return pos;
    if (comparado > 4 * (pos + 1 - desde) + 4 * m) return reserva_.Procurar(texto, pos + 1);
  }
  return kNpos;
}
