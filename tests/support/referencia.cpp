/*
 * Computes the expected result of a rewrite by bringing each encoding to UTF-8 and running one
 * plain search over it. Substituir searches a copy of the text, folded when case is ignored, and
 * uses a table of offsets to cut the matches out of the original bytes. Reescrever wraps it
 * between two passes of line-break normalisation. The code page and UTF-16 versions decode the
 * file, call Reescrever and encode the result, after checking that the search and replacement
 * texts can be represented.
 */
#include "support/referencia.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace referencia {

namespace {

struct TCapital {
  char32_t letra, capital;
};
constexpr TCapital kCapitais[] = {
#include "support/maiusculas_referencia.inc"
};

// No offset in a text can equal this value, so it can mark places where a match may not begin or
// end.
constexpr std::size_t kNenhuma = static_cast<std::size_t>(-1);

unsigned char Byte(std::string_view t, std::size_t i) { return static_cast<unsigned char>(t[i]); }

bool Continuacao(std::string_view t, std::size_t i) { return i < t.size() && (Byte(t, i) & 0xC0) == 0x80; }

// Bytes of the unit that starts at `i`: the length its first byte asks for
// when the continuation bytes are all there, else one.
std::size_t Unidade(std::string_view t, std::size_t i) {
  const unsigned char b = Byte(t, i);
  // Only the length is judged here, not whether the form is valid. E2 82 41 asks for three bytes,
  // but 41 is no continuation, so E2 counts as a unit of one and the reading resumes at 82.
  const std::size_t pedida = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 1;
  for (std::size_t k = 1; k < pedida; ++k)
    if (!Continuacao(t, i + k)) return 1;
  return pedida;
}

std::string MaiusculaDaUnidade(std::string_view u) {
  if (u.size() == 1) {
    const char c = u[0];
    return std::string(1, c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  // Units of three or four bytes, and stray single bytes, come back unchanged. C0 and C1 are kept
  // out because their two bytes decode to ASCII: C1 A1 would give 61, the letter a.
  if (u.size() != 2 || Byte(u, 0) == 0xC0 || Byte(u, 0) == 0xC1) return std::string(u);
  const char32_t c = ((Byte(u, 0) & 0x1Fu) << 6) | (Byte(u, 1) & 0x3Fu);
  // The one letter here that becomes two, which a table of single capitals cannot express.
  if (c == 0xDF) return "SS";
  // The rows come in code point order, as UnicodeData.txt lists them.
  const TCapital* linha = std::lower_bound(std::begin(kCapitais), std::end(kCapitais), c,
                                           [](const TCapital& l, char32_t x) { return l.letra < x; });
  if (linha != std::end(kCapitais) && linha->letra == c) return Utf8(linha->capital);
  return std::string(u);
}

// The upper-cased copy, and for each of its offsets (its end included) the
// original offset it stands for, or kNenhuma inside the folded bytes of a
// unit that does not fold byte for byte.
struct TDobrado {
  std::string texto;
  std::vector<std::size_t> original;
};

TDobrado Dobrar(std::string_view t) {
  TDobrado d;
  // The largest growth is a two-byte letter with a three-byte capital, hence half as much again,
  // plus the entry for the end.
  d.original.reserve(t.size() + t.size() / 2 + 1);
  for (std::size_t i = 0; i < t.size();) {
    const std::size_t n = Unidade(t, i);
    const std::string u(t.substr(i, n));
    const std::string m = MaiusculaDaUnidade(u);
    // ß and "SS" are both two bytes long, so the size alone would pass them as aligned. With the
    // exception, ß at offset 0 gives the entries 0 and kNenhuma, and the next unit starts at 2.
    const bool alinhada = m.size() == n && u != "\xC3\x9F";
    for (std::size_t k = 0; k < m.size(); ++k) d.original.push_back(k == 0 ? i : alinhada ? i + k : kNenhuma);
    d.texto += m;
    i += n;
  }
  // A match that reaches the end of the text looks up its end here.
  d.original.push_back(t.size());
  return d;
}

}  // namespace

std::string Quebras(std::string_view texto) {
  std::string saida;
  std::size_t pos = 0;
  // Each turn takes one line and at most one break, CR before LF, so CR LF counts once while LF CR
  // makes two. "a", CR LF, LF, "b" becomes three lines, the second empty. Empty text stays empty,
  // and text already in this form is not changed, which lets Reescrever apply it twice.
  while (pos < texto.size()) {
    std::size_t fim = pos;
    while (fim < texto.size() && texto[fim] != '\r' && texto[fim] != '\n') ++fim;
    saida.append(texto.substr(pos, fim - pos));
    saida += "\r\n";
    pos = fim;
    if (pos < texto.size() && texto[pos] == '\r') ++pos;
    if (pos < texto.size() && texto[pos] == '\n') ++pos;
  }
  return saida;
}

std::string Maiusculas(std::string_view texto) { return Dobrar(texto).texto; }

TResultado Substituir(std::string_view texto, std::string_view localizar, std::string_view substituir,
                      bool todas, bool ignorarCaixa) {
  TDobrado busca;
  std::string alvo;
  if (ignorarCaixa) {
    busca = Dobrar(texto);
    alvo = Maiusculas(localizar);
  } else {
    busca.texto = texto;
    busca.original.reserve(texto.size() + 1);
    // Without folding each offset stands for itself, the end included, so the loop below serves
    // both modes.
    for (std::size_t i = 0; i <= texto.size(); ++i) busca.original.push_back(i);
    alvo = localizar;
  }
  TResultado r;
  std::size_t copiado = 0;
  std::size_t p = 0;
  // An empty search text finds nothing instead of matching everywhere.
  while (!alvo.empty() && p + alvo.size() <= busca.texto.size()) {
    const std::size_t inicio = busca.original[p];
    const std::size_t fim = busca.original[p + alvo.size()];
    // Searching for "s" in "ß" without case looks in "SS": at 0 the end falls on kNenhuma, at 1
    // the start does, so ß stays. Searching for "ss" runs from 0 to 2 and replaces the whole
    // letter.
    if (busca.texto.compare(p, alvo.size(), alvo) != 0 || inicio == kNenhuma || fim == kNenhuma) {
      ++p;
      continue;
    }
    r.texto.append(texto.substr(copiado, inicio - copiado));
    r.texto.append(substituir);
    copiado = fim;
    // The search moves past the match in the searched copy, so inserted text is never searched
    // again.
    p += alvo.size();
    ++r.ocorrencias;
    if (!todas) break;
  }
  r.texto.append(texto.substr(copiado));
  return r;
}

TResultado Reescrever(std::string_view texto, std::string_view localizar, std::string_view substituir,
                      bool todas, bool ignorarCaixa) {
  // Breaks are normalised first so that a search text holding CR LF can match any kind of break,
  // and again afterwards because the replacement may add or remove some.
  TResultado r = Substituir(Quebras(texto), localizar, substituir, todas, ignorarCaixa);
  r.texto = Quebras(r.texto);
  return r;
}

std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

namespace {

// Any code point, four bytes included.
std::string Utf8Todo(char32_t c) {
  if (c < 0x10000) return Utf8(c);
  std::string s;
  s += static_cast<char>(0xF0 | (c >> 18));
  s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  s += static_cast<char>(0x80 | (c & 0x3F));
  return s;
}

// The code points of strict UTF-8 (shortest forms, no surrogates, nothing
// past U+10FFFF), or nullopt.
std::optional<std::u32string> CodePoints(std::string_view t) {
  std::u32string saida;
  for (std::size_t i = 0; i < t.size();) {
    const unsigned char b = Byte(t, i);
    // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so they get
    // length 0 and are refused with the stray continuation bytes.
    std::size_t n = b < 0x80                ? 1
                    : b >= 0xC2 && b < 0xE0 ? 2
                    : b >= 0xE0 && b < 0xF0 ? 3
                    : b >= 0xF0 && b < 0xF5 ? 4
                                            : 0;
    if (n == 0 || i + n > t.size()) return std::nullopt;
    // The mask keeps the payload of the first byte: for E2, n is 3, 0x7F >> 3 is 0x0F, and 2
    // remains.
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      if (!Continuacao(t, i + k)) return std::nullopt;
      c = (c << 6) | (Byte(t, i + k) & 0x3Fu);
    }
    // Smallest code point that needs each length, indexed by n; a lower value is an overlong form.
    const char32_t menor[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < menor[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    saida.push_back(c);
    i += n;
  }
  return saida;
}

// Characters no byte of the code page stands for alone: a pair, or a byte
// without a character, each becomes a private code point of plane 15 that
// no search can hold and the fold leaves alone.
constexpr char32_t kPrivado = 0xF0000;

// Keeps every byte recoverable by Codificar. In code page 932 the pair 82 A0 becomes U+F82A0, and
// a lone 81 becomes U+F0081. A lead byte whose follower does not fit is taken alone, and the
// follower is read afresh.
std::string Decodificar(std::string_view t, const TPagina& pagina) {
  std::string saida;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const unsigned char b = Byte(t, i);
    if (pagina.lider[b] && i + 1 < t.size() && pagina.segundo[Byte(t, i + 1)]) {
      saida += Utf8Todo(kPrivado + (b << 8) + Byte(t, i + 1));
      ++i;
    } else if (pagina.caracteres[b] != kSem) {
      saida += Utf8Todo(pagina.caracteres[b]);
    } else {
      saida += Utf8Todo(kPrivado + b);
    }
  }
  return saida;
}

std::optional<std::string> Codificar(std::string_view utf8, const TPagina& pagina) {
  const auto pontos = CodePoints(utf8);
  if (!pontos) return std::nullopt;
  std::string saida;
  for (char32_t c : *pontos) {
    if (c >= kPrivado) {
      // An offset above FF came from a pair and gives two bytes; a smaller one came from a single
      // byte.
      if (c - kPrivado > 0xFF) saida += static_cast<char>((c - kPrivado) >> 8);
      saida += static_cast<char>((c - kPrivado) & 0xFF);
      continue;
    }
    std::size_t b = 0;
    while (b < 256 && pagina.caracteres[b] != c) ++b;
    if (b == 256) return std::nullopt;
    saida += static_cast<char>(b);
  }
  return saida;
}

// Holds only characters of one byte of the code page.
bool CabeNaPagina(std::string_view utf8, const TPagina& pagina) {
  const auto pontos = CodePoints(utf8);
  if (!pontos) return false;
  for (char32_t c : *pontos)
    if (c >= kPrivado ||
        std::find(pagina.caracteres.begin(), pagina.caracteres.end(), c) == pagina.caracteres.end())
      return false;
  return true;
}

}  // namespace

const TPagina& Cp1252() {
  static const TPagina pagina = [] {
    TPagina p;
    const char32_t linha80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                  0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    // Outside 80-9F the byte and the code point have the same value.
    for (unsigned b = 0; b < 256; ++b) p.caracteres[b] = b >= 0x80 && b < 0xA0 ? linha80[b - 0x80] : b;
    return p;
  }();
  return pagina;
}

const TPagina& Cp932() {
  static const TPagina pagina = [] {
    TPagina p;
    for (unsigned b = 0; b < 256; ++b) {
      // The half-width block maps by offset: B1 is 0x10 past A1 and gives U+FF71. Lead bytes fall
      // through to kSem, so one without its second byte is decoded as a private code point.
      p.caracteres[b] = b <= 0x80                ? b
                        : b == 0xA0              ? 0xF8F0
                        : b >= 0xA1 && b <= 0xDF ? 0xFF61 + (b - 0xA1)
                        : b >= 0xFD              ? 0xF8F1 + (b - 0xFD)
                                                 : kSem;
      p.lider[b] = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
      p.segundo[b] = (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
    }
    return p;
  }();
  return pagina;
}

std::optional<TResultado> ReescreverPagina(std::string_view texto, std::string_view localizar,
                                           std::string_view substituir, bool todas, bool ignorarCaixa,
                                           const TPagina& pagina) {
  if (!CabeNaPagina(localizar, pagina) || !CabeNaPagina(substituir, pagina)) return std::nullopt;
  TResultado r = Reescrever(Decodificar(texto, pagina), localizar, substituir, todas, ignorarCaixa);
  const auto bytes = Codificar(r.texto, pagina);
  if (!bytes) return std::nullopt;
  r.texto = *bytes;
  return r;
}

std::string DaPagina(std::string_view bytes, const TPagina& pagina) { return Decodificar(bytes, pagina); }

std::optional<TResultado> ReescreverUtf16(std::string_view texto, std::string_view localizar,
                                          std::string_view substituir, bool todas, bool ignorarCaixa,
                                          bool be) {
  // Reescrever accepts any bytes, so this check comes first: a stray continuation byte could
  // otherwise match inside a character and break it.
  if (!CodePoints(localizar) || !CodePoints(substituir)) return std::nullopt;
  auto unidade = [&](std::size_t i) -> char32_t {
    const unsigned a = Byte(texto, i), b = Byte(texto, i + 1);
    return be ? (a << 8) | b : (b << 8) | a;
  };
  std::string utf8;
  for (std::size_t i = 0; i + 1 < texto.size(); i += 2) {
    char32_t c = unidade(i);
    if (c >= 0xD800 && c <= 0xDBFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600. The unit after a high
      // surrogate is read without a check, so the text must hold no unpaired one.
      c = 0x10000 + ((c - 0xD800) << 10) + (unidade(i + 2) - 0xDC00);
      i += 2;
    }
    utf8 += Utf8Todo(c);
  }
  TResultado r = Reescrever(utf8, localizar, substituir, todas, ignorarCaixa);
  const auto pontos = CodePoints(r.texto);
  if (!pontos) return std::nullopt;
  std::string saida;
  auto gravar = [&](char32_t u) {
    const char alto = static_cast<char>(u >> 8), baixo = static_cast<char>(u & 0xFF);
    saida += be ? alto : baixo;
    saida += be ? baixo : alto;
  };
  for (char32_t c : *pontos) {
    if (c < 0x10000) {
      gravar(c);
    } else {
      // The reverse split: U+1F600 less 0x10000 is F600, whose upper bits give D83D and lower ten
      // bits DE00.
      gravar(0xD800 + ((c - 0x10000) >> 10));
      gravar(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  r.texto = saida;
  return r;
}

}  // namespace referencia
