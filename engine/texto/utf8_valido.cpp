#include "engine/texto/utf8_valido.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint64_t kAltos = 0x8080808080808080ull;

// The first byte at or after `p` that is not ASCII, or `fim`. Text is
// mostly ASCII, so runs of it are skipped a register at a time, straight to
// the first byte that is not.
const unsigned char* PularAscii(const unsigned char* p, const unsigned char* fim) {
#if defined(__SSE2__)
  for (; fim - p >= 16; p += 16) {
    const unsigned altos =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    if (altos != 0) return p + __builtin_ctz(altos);
  }
#endif
  for (; fim - p >= 8; p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if ((w & kAltos) != 0) break;
  }
  while (p < fim && *p < 0x80) ++p;
  return p;
}

bool Continuacao(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the whole character at `p` (four bytes readable), or 0 when
// it is malformed. The second byte's range rules out overlong forms (E0,
// F0), surrogates (ED) and code points past U+10FFFF (F4).
std::size_t Caractere(const unsigned char* p) {
  const unsigned char b = p[0];
  if (b >= 0xC2 && b <= 0xDF) return Continuacao(p[1]) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    const unsigned char minimo = b == 0xE0 ? 0xA0 : 0x80, maximo = b == 0xED ? 0x9F : 0xBF;
    return p[1] >= minimo && p[1] <= maximo && Continuacao(p[2]) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const unsigned char minimo = b == 0xF0 ? 0x90 : 0x80, maximo = b == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= minimo && p[1] <= maximo && Continuacao(p[2]) && Continuacao(p[3]) ? 4 : 0;
  }
  return 0;
}

}  // namespace

void TValidadorUtf8::Processar(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const fim = p + bytes.size();
  while (p < fim && Indeciso()) {
    if (falta_ > 0) {
      const unsigned char b = *p++;
      if (b < minimo_ || b > maximo_) {
        ok_ = false;
        ++avulsos_;
        falta_ = 0;
        // The byte that broke the character may start the next one.
        --p;
        continue;
      }
      --falta_;
      minimo_ = 0x80;
      maximo_ = 0xBF;
      if (falta_ == 0) ++multibytes_;
      continue;
    }
    p = PularAscii(p, fim);
    if (p == fim) break;
    if (fim - p >= 4) {
      // The whole character is in this piece: checked at once. A broken one
      // goes byte by byte below, so that its bytes count as one stray
      // however the text is cut.
      const std::size_t comp = Caractere(p);
      if (comp != 0) {
        ++multibytes_;
        p += comp;
        continue;
      }
    }
    const unsigned char b = *p++;
    // The first continuation byte's range rules out overlong forms (E0,
    // F0), surrogates (ED) and code points past U+10FFFF (F4).
    minimo_ = 0x80;
    maximo_ = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      falta_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      falta_ = 2;
      if (b == 0xE0) minimo_ = 0xA0;
      if (b == 0xED) maximo_ = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      falta_ = 3;
      if (b == 0xF0) minimo_ = 0x90;
      if (b == 0xF4) maximo_ = 0x8F;
    } else {
      ok_ = false;
      ++avulsos_;
    }
  }
}

bool TValidadorUtf8::Terminar() {
  const bool valido = ok_ && falta_ == 0;
  *this = TValidadorUtf8(aposErro_, contar_);
  return valido;
}

bool Utf8Valido(std::string_view texto) {
  TValidadorUtf8 validador;
  validador.Processar(texto);
  return validador.Terminar();
}

bool SoAscii(std::string_view texto) {
  const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
  return PularAscii(p, p + texto.size()) == p + texto.size();
}
