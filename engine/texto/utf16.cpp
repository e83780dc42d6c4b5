/*
 * Turns UTF-16 into UTF-8 and back while the text streams in pieces, and checks that UTF-16 is
 * well formed. The decoder, the encoder and the validator share no state. Each keeps in its own
 * fields what a piece's end cut off (an odd byte, a high surrogate, part of a UTF-8 character) and
 * joins it to the next piece. Iniciar therefore comes before a text's first piece, to set the byte
 * order and drop leftovers, and Terminar after the last. Long runs without special characters take
 * a block path; the rest goes one character at a time.
 */
#include "engine/texto/utf16.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

char16_t Ler(const unsigned char* p, bool be) {
  return be ? static_cast<char16_t>((p[0] << 8) | p[1]) : static_cast<char16_t>(p[0] | (p[1] << 8));
}

void Escrever(char* out, char16_t u, bool be) {
  const char alto = static_cast<char>(u >> 8);
  const char baixo = static_cast<char>(u & 0xFF);
  out[0] = be ? alto : baixo;
  out[1] = be ? baixo : alto;
}

// Surrogates get no special case: one falls in the three-byte branch, which is how an unpaired one
// survives the trip.
char* Utf8(char* out, char32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

bool Alto(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool Baixo(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Eight code units that are all ASCII, as eight bytes; false otherwise.
bool AsciiUtf16(const unsigned char* p, bool be, char* out) {
#if defined(__SSE2__)
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Big-endian units are swapped to native order here, so the test and the packing below serve
  // both orders.
  if (be) x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(x, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                        _mm_setzero_si128())) != 0xFFFF)
    return false;
  // The pack yields the eight bytes twice; only the low half is stored.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(x, x));
  return true;
#else
  std::uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 8, 8);
  // In memory order each unit is (low, high) or (high, low); either way
  // the byte that must be zero and the one that must be below 0x80 sit at
  // fixed places of the little-endian word.
  const std::uint64_t mascara = be ? 0x80FF80FF80FF80FFull : 0xFF80FF80FF80FF80ull;
  if (((a | b) & mascara) != 0) return false;
  for (int k = 0; k < 8; ++k) out[k] = static_cast<char>(p[2 * k + (be ? 1 : 0)]);
  return true;
#endif
}

// Eight ASCII bytes as eight code units; false when one is not ASCII.
bool AsciiUtf8(const unsigned char* p, bool be, char* out) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if ((w & 0x8080808080808080ull) != 0) return false;
#if defined(__SSE2__)
  const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  const __m128i z = _mm_setzero_si128();
  // The zero byte goes first for big-endian and second for little-endian, giving units below 0x80.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), be ? _mm_unpacklo_epi8(z, x) : _mm_unpacklo_epi8(x, z));
#else
  for (int k = 0; k < 8; ++k) {
    out[2 * k + (be ? 1 : 0)] = static_cast<char>(p[k]);
    out[2 * k + (be ? 0 : 1)] = 0;
  }
#endif
  return true;
}

}  // namespace

void TDecodificadorUtf16::Iniciar(bool bigEndian) {
  *this = TDecodificadorUtf16();
  be_ = bigEndian;
}

void TDecodificadorUtf16::Unidade(char16_t u, TBytes& saida) {
  // Six bytes is the worst case: an unpaired high surrogate's three and three more for `u`.
  char* out = saida.Reservar(8);
  if (alto_ != 0) {
    if (Baixo(u)) {
      // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      const char32_t c = 0x10000 + ((static_cast<char32_t>(alto_) - 0xD800) << 10) + (u - 0xDC00);
      alto_ = 0;
      saida.Ate(Utf8(out, c));
      return;
    }
    // The waiting high surrogate got no low half, so it goes out alone; `u` is then handled
    // afresh, as it may be a high surrogate itself.
    out = Utf8(out, alto_);
    alto_ = 0;
  }
  if (Alto(u)) {
    alto_ = u;
    saida.Ate(out);
    return;
  }
  saida.Ate(Utf8(out, u));
}

void TDecodificadorUtf16::Processar(std::string_view bytes, TBytes& saida) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* fim = p + bytes.size();
  if (p == fim) return;
  if (temByte_) {
    const unsigned char par[2] = {byte_, *p++};
    temByte_ = false;
    Unidade(Ler(par, be_), saida);
  }
  // Three bytes at most per unit; a waiting surrogate adds three.
  char* out = saida.Reservar(3 * static_cast<std::size_t>(fim - p) / 2 + 8);
  while (fim - p >= 2) {
    // With a surrogate waiting the block path must not run, or the ASCII would be written ahead of
    // it.
    if (alto_ == 0 && fim - p >= 16 && AsciiUtf16(p, be_, out)) {
      p += 16;
      out += 8;
      continue;
    }
    const char16_t u = Ler(p, be_);
    p += 2;
    if (alto_ == 0 && !Alto(u)) {
      out = Utf8(out, u);
      continue;
    }
    // Unidade appends at the buffer's end, so what was written through `out` must be committed
    // first and `out` taken again afterwards.
    saida.Ate(out);
    Unidade(u, saida);
    out = saida.Dados() + saida.Tamanho();
  }
  saida.Ate(out);
  if (p < fim) {
    temByte_ = true;
    byte_ = *p;
  }
}

std::string TDecodificadorUtf16::Terminar(TBytes& saida) {
  if (alto_ != 0) saida.Ate(Utf8(saida.Reservar(3), alto_));
  alto_ = 0;
  std::string sobra = temByte_ ? std::string(1, static_cast<char>(byte_)) : std::string();
  temByte_ = false;
  return sobra;
}

// The destination is kept as a plain pointer and must outlive the last Gravar.
void TCodificadorUtf16::Iniciar(TGravador* destino, bool bigEndian) {
  destino_ = destino;
  be_ = bigEndian;
  ok_ = true;
  invalido_ = false;
  pendentes_ = 0;
}

// Encodes the character at p (n bytes available) into out; returns the
// bytes it took, 0 when it is cut by the end, or SIZE_MAX when malformed.
std::size_t TCodificadorUtf16::Caractere(const unsigned char* p, std::size_t n, char* out) {
  const unsigned char b = p[0];
  // Zero marks bytes that cannot start a character: continuations, C0 and C1 (overlong only) and
  // F5 upwards.
  std::size_t comp = b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
  if (comp == 0) return SIZE_MAX;
  // The continuation bytes at hand are checked before the length, so a broken character is
  // reported as malformed even when the piece ends inside it.
  for (std::size_t k = 1; k < comp && k < n; ++k)
    if ((p[k] & 0xC0) != 0x80) return SIZE_MAX;
  if (n < comp) return 0;
  char32_t c = comp == 1 ? b : comp == 2 ? (b & 0x1Fu) : comp == 3 ? (b & 0x0Fu) : (b & 0x07u);
  // E2 82 AC gives 2, then 0x82, then 0x20AC. ED A0 BD gives 0xD83D, written below as the lone
  // surrogate it stands for.
  for (std::size_t k = 1; k < comp; ++k) c = (c << 6) | (p[k] & 0x3Fu);
  if (c < 0x10000) {
    Escrever(out, static_cast<char16_t>(c), be_);
    return comp;
  }
  c -= 0x10000;
  // 0x1F600 leaves 0xF600, which splits into D83D and DE00.
  Escrever(out, static_cast<char16_t>(0xD800 + (c >> 10)), be_);
  Escrever(out + 2, static_cast<char16_t>(0xDC00 + (c & 0x3FF)), be_);
  return comp;
}

bool TCodificadorUtf16::Gravar(std::string_view utf8) {
  if (!ok_) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const unsigned char* const fim = p + utf8.size();
  buffer_.Limpar();
  // Two bytes per byte at most (a four-byte character gives four).
  char* out = buffer_.Reservar(2 * utf8.size() + 16);
  // A cut character is completed one byte at a time, so no byte of the following one is consumed.
  while (pendentes_ > 0 && p < fim) {
    pendente_[pendentes_++] = *p++;
    const std::size_t feito = Caractere(pendente_, pendentes_, out);
    if (feito == SIZE_MAX) {
      ok_ = false;
      invalido_ = true;
      // A malformed character returns before the write below, so nothing of this piece reaches the
      // destination.
      return false;
    }
    if (feito == 0 && pendentes_ < 4) continue;
    // Only a four-byte character becomes two units; shorter ones become one.
    out += feito == 4 ? 4 : 2;
    pendentes_ = 0;
  }
  while (p < fim) {
    if (fim - p >= 8 && AsciiUtf8(p, be_, out)) {
      p += 8;
      out += 16;
      continue;
    }
    const std::size_t feito = Caractere(p, static_cast<std::size_t>(fim - p), out);
    if (feito == SIZE_MAX) {
      ok_ = false;
      invalido_ = true;
      return false;
    }
    if (feito == 0) {
      // At most three bytes remain here, since a character has no more than four.
      pendentes_ = static_cast<std::size_t>(fim - p);
      std::memcpy(pendente_, p, pendentes_);
      break;
    }
    out += feito == 4 ? 4 : 2;
    p += feito;
  }
  buffer_.Ate(out);
  // The buffer is empty when the piece held only part of a character; that is no failure.
  if (!buffer_.Vazio()) ok_ = destino_->Gravar(buffer_.Vista());
  return ok_;
}

void TValidadorUtf16::Iniciar(bool bigEndian) {
  *this = TValidadorUtf16();
  be_ = bigEndian;
}

void TValidadorUtf16::Unidade(char16_t u) {
  if (alto_ != 0) {
    alto_ = 0;
    // A high surrogate followed by anything else, even another high one, fails the text for good.
    if (Baixo(u)) return;
    ok_ = false;
    return;
  }
  if (Alto(u))
    alto_ = u;
  else if (Baixo(u))
    ok_ = false;
}

void TValidadorUtf16::Processar(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const fim = p + bytes.size();
  if (!ok_ || p == fim) return;
  if (temByte_) {
    const unsigned char par[2] = {byte_, *p++};
    temByte_ = false;
    Unidade(Ler(par, be_));
  }
  // The surrogates are the units whose high byte is D8-DF.
  const std::uint64_t mascara = be_ ? 0x00F800F800F800F8ull : 0xF800F800F800F800ull;
  const std::uint64_t surrogato = be_ ? 0x00D800D800D800D8ull : 0xD800D800D800D800ull;
  while (ok_ && fim - p >= 2) {
    if (alto_ == 0 && fim - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t x = (w & mascara) ^ surrogato;
      // A unit of x is zero where a surrogate stands.
      const std::uint64_t zero = (x - 0x0001000100010001ull) & ~x & 0x8000800080008000ull;
      // A unit D83D leaves 0 in x and sets its 0x8000 bit; 0041 leaves D800 and sets none. With no
      // surrogate among the four units, all are skipped.
      if (zero == 0) {
        p += 8;
        continue;
      }
    }
    Unidade(Ler(p, be_));
    p += 2;
  }
  if (ok_ && p < fim) {
    temByte_ = true;
    byte_ = *p;
  }
}

bool TemNulUtf16(std::string_view inicio, bool bigEndian, std::size_t limite) {
  (void)bigEndian;  // a zero unit is two zero bytes in either order
  const std::size_t n = inicio.size() < limite ? inicio.size() : limite;
  // Steps by whole units, so zeros that straddle two units, as in 41 00 00 42, don't count.
  for (std::size_t i = 0; i + 1 < n; i += 2)
    if (inicio[i] == 0 && inicio[i + 1] == 0) return true;
  return false;
}
