#include "engine/texto/normalizador.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const char* ProximaQuebra(const char* inicio, const char* fim) {
  const char* p = inicio;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; fim - p >= 16; p += 16) {
    const __m128i bloco = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int achados = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bloco, cr), _mm_cmpeq_epi8(bloco, lf)));
    if (achados != 0) return p + __builtin_ctz(static_cast<unsigned>(achados));
  }
#endif
  for (; p < fim; ++p)
    if (*p == '\r' || *p == '\n') return p;
  return fim;
}

// A CR LF pair is copied as it stands, so text that already has CR LF breaks
// goes through in long runs; only a lone CR or LF interrupts the copy.
void TNormalizador::Processar(std::string_view pedaco, TBytes& saida) {
  const char* p = pedaco.data();
  const char* const fim = p + pedaco.size();
  if (p == fim) return;
  if (aposCr_ && *p == '\n') ++p;  // the second half of a pair cut by the piece's edge
  aposCr_ = false;
  // At most one added byte per input byte (each lone break gains one).
  char* out = saida.Reservar(2 * static_cast<std::size_t>(fim - p));
  const char* corrida = p;  // start of the bytes not yet copied
  while (p < fim) {
    const char* q = ProximaQuebra(p, fim);
    if (q == fim) {
      linhaAberta_ = true;
      p = fim;
      break;
    }
    linhaAberta_ = false;
    if (*q == '\r') {
      if (q + 1 < fim && q[1] == '\n') {
        p = q + 2;  // already a pair: part of the run
        continue;
      }
      if (q + 1 == fim) aposCr_ = true;
    }
    // A lone CR or LF: copy the run before it and write a pair instead.
    const std::size_t n = static_cast<std::size_t>(q - corrida);
    std::memcpy(out, corrida, n);
    out += n;
    out[0] = '\r';
    out[1] = '\n';
    out += 2;
    p = q + 1;
    corrida = p;
  }
  const std::size_t n = static_cast<std::size_t>(fim - corrida);
  std::memcpy(out, corrida, n);
  out += n;
  saida.Ate(out);
}

void TNormalizador::Terminar(TBytes& saida) {
  if (linhaAberta_) saida.Acrescentar("\r\n");
  aposCr_ = false;
  linhaAberta_ = false;
}
