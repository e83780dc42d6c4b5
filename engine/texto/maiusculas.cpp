#include "engine/texto/maiusculas.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#include "engine/texto/maiusculas_tabela.inc"

constexpr std::uint64_t kUns = 0x0101010101010101ull;

bool Continuacao(unsigned char b) { return (b & 0xC0) == 0x80; }

// Upper-cases eight ASCII bytes at once. With every byte below 0x80 the sums
// cannot carry from one byte into the next.
std::uint64_t MaiusculasAscii8(std::uint64_t w) {
  const std::uint64_t desdeA = w + kUns * (0x80 - 'a');
  const std::uint64_t depoisZ = w + kUns * (0x80 - 'z' - 1);
  const std::uint64_t letras = desdeA & ~depoisZ & (kUns * 0x80);
  return w - (letras >> 2);
}

}  // namespace

// Only a lead byte 0xC2-0xDF followed by a continuation byte can change
// (besides a-z). Longer units are copied whole, and since a unit only ever
// absorbs continuation bytes, reading them byte by byte gives the same bytes:
// a two-byte lead is never part of another unit. So the scan needs to look
// ahead one byte, and only after such a lead.
namespace {

// The two kinds of output the fold writes into: `Abrir` gives the buffer
// with room for `n` bytes after offset `o`; `Fechar` sets its size to `o`.
struct TSaidaString {
  std::string& s;
  char* Abrir(std::size_t o, std::size_t n) {
    s.resize(o + n);
    return s.data();
  }
  void Fechar(std::size_t o) { s.resize(o); }
};

struct TSaidaBytes {
  TBytes& b;
  char* Abrir(std::size_t o, std::size_t n) {
    b.Ate(b.Dados() + o);
    b.Reservar(n);
    return b.Dados();
  }
  void Fechar(std::size_t o) { b.Ate(b.Dados() + o); }
};

template <class Saida>
std::size_t Dobrar(std::string_view origem, bool fim, std::size_t o, Saida saida,
                   std::vector<TDesvio>* desvios, std::size_t baseOriginal) {
  const auto* in = reinterpret_cast<const unsigned char*>(origem.data());
  const std::size_t n = origem.size();
  // One folded byte per original byte; only the letters whose capital is
  // longer need more, and they make room for themselves.
  char* out = saida.Abrir(o, n);
  std::size_t sala = o + n;
  std::size_t i = 0;
  while (i < n) {
    bool umaUnidade = false;  // the unit at i changes length: take it alone, below
#if defined(__SSE2__)
    // Sixteen bytes at once. As signed bytes ASCII is non-negative, so the
    // signed compares find a-z and leave every other byte as it is.
    if (n - i >= 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      const __m128i letra =
          _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(x, _mm_set1_epi8('z' + 1)));
      const __m128i dobrados = _mm_sub_epi8(x, _mm_and_si128(letra, _mm_set1_epi8(0x20)));
      if (_mm_movemask_epi8(x) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), dobrados);
        i += 16;
        o += 16;
        continue;
      }
      // Text with some letters beyond ASCII: the two-byte units (a lead
      // 0xC2-0xDF, then a continuation byte) are mended in place after the
      // store, as long as their capitals keep two bytes. A lead in the last
      // position, whose continuation is in the next sixteen, goes below.
      const unsigned lideres = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(0xC1))),
                                          _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(0xE0))))));
      if ((lideres & 0x8000u) == 0) {
        const unsigned continuacoes = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(0xC0)))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), dobrados);
        std::size_t feitos = 16;
        for (unsigned unidades = lideres & (continuacoes >> 1); unidades != 0; unidades &= unidades - 1) {
          const std::size_t k = static_cast<std::size_t>(__builtin_ctz(unidades));
          const unsigned c = ((in[i + k] & 0x1Fu) << 6) | (in[i + k + 1] & 0x3Fu);
          if (c == 0xDF) {
            out[o + k] = 'S';
            out[o + k + 1] = 'S';
            if (desvios) desvios->push_back({o + k, baseOriginal + i + k, 2, 2});
            continue;
          }
          const unsigned maiuscula = kMaiusculas[c - 0x80];
          if (maiuscula == 0) continue;
          if (maiuscula < 0x80 || maiuscula >= 0x800) {
            feitos = k;
            umaUnidade = true;
            break;
          }
          out[o + k] = static_cast<char>(0xC0 | (maiuscula >> 6));
          out[o + k + 1] = static_cast<char>(0x80 | (maiuscula & 0x3F));
        }
        i += feitos;
        o += feitos;
        if (!umaUnidade) continue;
      }
    }
#endif
    if (!umaUnidade && n - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, in + i, 8);
      if ((w & (kUns * 0x80)) == 0) {
        w = MaiusculasAscii8(w);
        std::memcpy(out + o, &w, 8);
        i += 8;
        o += 8;
        continue;
      }
    }
    // ASCII up to the next other byte, then that byte's unit, before trying
    // eight at a time again.
    while (i < n && in[i] < 0x80) {
      const unsigned char a = in[i++];
      out[o++] = static_cast<char>(a - (static_cast<unsigned>(a - 'a') < 26u ? 0x20 : 0));
    }
    if (i == n) break;
    const unsigned char b = in[i];
    if (b < 0xC2 || b > 0xDF) {
      out[o++] = static_cast<char>(b);
      ++i;
      continue;
    }
    if (i + 1 == n && !fim) break;  // its continuation may come with the next piece
    if (i + 1 == n || !Continuacao(in[i + 1])) {
      out[o++] = static_cast<char>(b);
      ++i;
      continue;
    }
    const unsigned c = ((b & 0x1Fu) << 6) | (in[i + 1] & 0x3Fu);
    unsigned maiuscula = c == 0xDF ? 0 : kMaiusculas[c - 0x80];
    if (c == 0xDF) {
      out[o] = 'S';
      out[o + 1] = 'S';
      if (desvios) desvios->push_back({o, baseOriginal + i, 2, 2});
      o += 2;
    } else if (maiuscula == 0) {
      out[o] = static_cast<char>(b);
      out[o + 1] = static_cast<char>(in[i + 1]);
      o += 2;
    } else if (maiuscula < 0x80) {
      out[o] = static_cast<char>(maiuscula);
      if (desvios) desvios->push_back({o, baseOriginal + i, 1, 2});
      o += 1;
    } else if (maiuscula < 0x800) {
      out[o] = static_cast<char>(0xC0 | (maiuscula >> 6));
      out[o + 1] = static_cast<char>(0x80 | (maiuscula & 0x3F));
      o += 2;
    } else {
      const std::size_t falta = 3 + (n - i - 2);
      if (sala - o < falta) {
        const std::size_t mais = falta + (n - i) / 16 + 64;
        out = saida.Abrir(o, mais);
        sala = o + mais;
      }
      out[o] = static_cast<char>(0xE0 | (maiuscula >> 12));
      out[o + 1] = static_cast<char>(0x80 | ((maiuscula >> 6) & 0x3F));
      out[o + 2] = static_cast<char>(0x80 | (maiuscula & 0x3F));
      if (desvios) desvios->push_back({o, baseOriginal + i, 3, 2});
      o += 3;
    }
    i += 2;
  }
  saida.Fechar(o);
  return i;
}

}  // namespace

std::size_t DobrarMaiusculas(std::string_view origem, bool fim, std::string& saida,
                             std::vector<TDesvio>* desvios, std::size_t baseOriginal) {
  return Dobrar(origem, fim, saida.size(), TSaidaString{saida}, desvios, baseOriginal);
}

std::size_t DobrarMaiusculas(std::string_view origem, bool fim, TBytes& saida, std::vector<TDesvio>* desvios,
                             std::size_t baseOriginal) {
  return Dobrar(origem, fim, saida.Tamanho(), TSaidaBytes{saida}, desvios, baseOriginal);
}

std::string ConverterMaiusculas(std::string_view texto) {
  std::string saida;
  DobrarMaiusculas(texto, true, saida);
  return saida;
}

std::size_t PosicaoOriginal(const std::vector<TDesvio>& desvios, std::size_t inicioOriginal,
                            std::size_t dobrado) {
  auto depois = std::upper_bound(desvios.begin(), desvios.end(), dobrado,
                                 [](std::size_t p, const TDesvio& d) { return p < d.dobrado; });
  if (depois == desvios.begin()) return inicioOriginal + dobrado;
  const TDesvio& d = *(depois - 1);
  if (dobrado == d.dobrado) return d.original;
  const std::size_t fimDobrado = d.dobrado + d.compDobrado;
  if (dobrado < fimDobrado) return std::string_view::npos;
  return d.original + d.compOriginal + (dobrado - fimDobrado);
}

TCorte CortarDobrado(std::vector<TDesvio>& desvios, std::size_t pedido) {
  TCorte corte{pedido, 0};
  auto depois = std::upper_bound(desvios.begin(), desvios.end(), corte.dobrado,
                                 [](std::size_t p, const TDesvio& d) { return p < d.dobrado; });
  if (depois != desvios.begin()) {
    const TDesvio& d = *(depois - 1);
    if (corte.dobrado > d.dobrado && corte.dobrado < d.dobrado + d.compDobrado) corte.dobrado = d.dobrado;
  }
  corte.original = PosicaoOriginal(desvios, 0, corte.dobrado);
  auto primeiro = std::lower_bound(desvios.begin(), desvios.end(), corte.dobrado,
                                   [](const TDesvio& d, std::size_t p) { return d.dobrado < p; });
  desvios.erase(desvios.begin(), primeiro);
  for (TDesvio& d : desvios) {
    d.dobrado -= corte.dobrado;
    d.original -= corte.original;
  }
  return corte;
}
