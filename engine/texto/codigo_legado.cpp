#include "engine/texto/codigo_legado.h"

#include <cstring>

#include "catalogs/utf8.h"
#include "engine/texto/utf8_valido.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

bool DecodificarUtf8(std::string_view utf8, std::u32string& saida) {
  saida.clear();
  // Checking validity first lets the loop read continuation bytes without testing for the end of
  // the text; invalid input leaves saida empty.
  if (!Utf8Valido(utf8)) return false;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t comp = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The lead byte gives its low bits and each continuation byte six more: C3 A3 becomes 3 << 6 |
    // 0x23 = U+00E3 (ã).
    char32_t c = comp == 1 ? b : comp == 2 ? (b & 0x1Fu) : comp == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (std::size_t k = 1; k < comp; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    saida.push_back(c);
    i += comp;
  }
  return true;
}

std::string CodificarUtf8(char32_t c) {
  std::string s;
  Utf8Append(s, c);
  return s;
}

namespace {

std::unordered_map<char32_t, unsigned char> Inverso(const TPaginaCodigo& pagina) {
  std::unordered_map<char32_t, unsigned char> bytes;
  for (unsigned b = 0; b < 256; ++b)
    if (pagina.caracteres[b] != kSemCaractere)
      bytes.emplace(pagina.caracteres[b], static_cast<unsigned char>(b));
  return bytes;
}

}  // namespace

// Each byte's character is folded by the UTF-8 fold; the byte folds when
// that changes it and the code page holds the result (in at most two
// bytes). Where the code page lacks the capital, the byte stays as it is,
// in the text and in the search alike, so the two still agree.
TDobraLegada::TDobraLegada(const TPaginaCodigo& pagina) {
  const auto bytes = Inverso(pagina);
  for (unsigned b = 0; b < 256; ++b) {
    primeiro_[b] = static_cast<unsigned char>(b);
    comp_[b] = 1;
    const char32_t c = pagina.caracteres[b];
    if (c == kSemCaractere) continue;
    const std::string original = CodificarUtf8(c);
    std::u32string dobrado;
    if (!DecodificarUtf8(ConverterMaiusculas(original), dobrado) || dobrado.size() > 2) continue;
    std::string alvo;
    for (char32_t d : dobrado) {
      auto achado = bytes.find(d);
      // Stopping early leaves alvo shorter than dobrado, which the size test below turns into "no
      // fold".
      if (achado == bytes.end()) break;
      alvo += static_cast<char>(achado->second);
    }
    if (alvo.size() != dobrado.size() || alvo == std::string(1, static_cast<char>(b))) continue;
    // In Windows-1252 byte DF (ß) gives "SS": both table bytes are 'S', the length is 2, and "SS"
    // joins dobrasAscii_.
    primeiro_[b] = static_cast<unsigned char>(alvo[0]);
    if (alvo.size() == 2) {
      segundo_[b] = static_cast<unsigned char>(alvo[1]);
      comp_[b] = 2;
    }
    if (b >= 0x80 && SoAscii(alvo)) dobrasAscii_.push_back(alvo);
  }
}

void TDobraLegada::Dobrar(std::string_view origem, TBytes& saida, std::vector<TDesvio>* desvios,
                          std::size_t baseOriginal) const {
  const auto* in = reinterpret_cast<const unsigned char*>(origem.data());
  const std::size_t n = origem.size();
  const std::size_t inicio = saida.Tamanho();
  // One byte per byte; the two-byte folds make room for themselves.
  char* out = saida.Reservar(n);
  // sala and o are offsets in the whole buffer, while out points at inicio, hence the o - inicio
  // in each write. The room left, sala - o, must stay at least n - i, or the sixteen-byte store
  // could run past the reserved space.
  std::size_t sala = inicio + n;
  std::size_t o = inicio;
  std::size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    if (n - i >= 16) {
      // Sixteen bytes folded as ASCII (as signed bytes the others are
      // negative and stay), then each byte beyond ASCII mended from the
      // table, up to the first that folds to two bytes.
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      const __m128i letra =
          _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(x, _mm_set1_epi8('z' + 1)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o - inicio),
                       _mm_sub_epi8(x, _mm_and_si128(letra, _mm_set1_epi8(0x20))));
      std::size_t feitos = 16;
      for (unsigned altos = static_cast<unsigned>(_mm_movemask_epi8(x)); altos != 0; altos &= altos - 1) {
        const std::size_t k = static_cast<std::size_t>(__builtin_ctz(altos));
        const unsigned char b = in[i + k];
        if (comp_[b] != 1) {
          // The bytes before k are finished; those stored from k on are written again later,
          // starting with the two-byte fold below.
          feitos = k;
          break;
        }
        out[o - inicio + k] = static_cast<char>(primeiro_[b]);
      }
      i += feitos;
      o += feitos;
      if (feitos == 16) continue;
    }
#endif
    const unsigned char b = in[i];
    if (comp_[b] == 1) {
      out[o - inicio] = static_cast<char>(primeiro_[b]);
      ++o;
      ++i;
      continue;
    }
    // Two bytes for this fold and one for each byte after it. A lone ß has room for 1 and needs 2,
    // so 2 + 1 + 0 + 16 = 19 are reserved; the surplus spares later folds from growing the buffer
    // each time.
    if (sala - o < 2 + (n - i - 1)) {
      // The size must be set before Reservar, which copies only the counted bytes when it grows,
      // and out must be fetched again because the old block is then freed.
      saida.Ate(out + (o - inicio));
      const std::size_t mais = 2 + (n - i) + (n - i) / 16 + 16;
      saida.Reservar(mais);
      out = saida.Dados() + inicio;
      sala = o + mais;
    }
    out[o - inicio] = static_cast<char>(primeiro_[b]);
    out[o - inicio + 1] = static_cast<char>(segundo_[b]);
    // Two folded bytes stand for one original. Entries are added in rising order, as the binary
    // search in PosicaoOriginal needs.
    if (desvios) desvios->push_back({o, baseOriginal + i, 2, 1});
    o += 2;
    ++i;
  }
  saida.Ate(out + (o - inicio));
}

std::string TDobraLegada::Dobrar(std::string_view texto) const {
  TBytes saida;
  Dobrar(texto, saida, nullptr, 0);
  return std::string(saida.Vista());
}

TCodigoLegado::TCodigoLegado(const TPaginaCodigo& pagina)
    : nome_(pagina.nome),
      caracteres_(pagina.caracteres),
      pares_(pagina.pares),
      duplos_(pagina.duplos),
      bytes_(Inverso(pagina)),
      dobra_(pagina) {}

// When a character has no byte, saida keeps the part already converted, so it is meaningful only
// when the result is true.
bool TCodigoLegado::Converter(std::string_view utf8, std::string& saida) const {
  saida.clear();
  std::u32string caracteres;
  if (!DecodificarUtf8(utf8, caracteres)) return false;
  for (char32_t c : caracteres) {
    auto achado = bytes_.find(c);
    if (achado == bytes_.end()) return false;
    saida += static_cast<char>(achado->second);
  }
  return true;
}
