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

constexpr std::size_t kNenhuma = static_cast<std::size_t>(-1);

unsigned char Byte(std::string_view t, std::size_t i) { return static_cast<unsigned char>(t[i]); }

bool Continuacao(std::string_view t, std::size_t i) { return i < t.size() && (Byte(t, i) & 0xC0) == 0x80; }

// Bytes of the unit that starts at `i`: the length its first byte asks for
// when the continuation bytes are all there, else one.
std::size_t Unidade(std::string_view t, std::size_t i) {
  const unsigned char b = Byte(t, i);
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
  if (u.size() != 2 || Byte(u, 0) == 0xC0 || Byte(u, 0) == 0xC1) return std::string(u);
  const char32_t c = ((Byte(u, 0) & 0x1Fu) << 6) | (Byte(u, 1) & 0x3Fu);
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
  d.original.reserve(t.size() + t.size() / 2 + 1);
  for (std::size_t i = 0; i < t.size();) {
    const std::size_t n = Unidade(t, i);
    const std::string u(t.substr(i, n));
    const std::string m = MaiusculaDaUnidade(u);
    const bool alinhada = m.size() == n && u != "\xC3\x9F";
    for (std::size_t k = 0; k < m.size(); ++k) d.original.push_back(k == 0 ? i : alinhada ? i + k : kNenhuma);
    d.texto += m;
    i += n;
  }
  d.original.push_back(t.size());
  return d;
}

}  // namespace

std::string Quebras(std::string_view texto) {
  std::string saida;
  std::size_t pos = 0;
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
    for (std::size_t i = 0; i <= texto.size(); ++i) busca.original.push_back(i);
    alvo = localizar;
  }
  TResultado r;
  std::size_t copiado = 0;
  std::size_t p = 0;
  while (!alvo.empty() && p + alvo.size() <= busca.texto.size()) {
    const std::size_t inicio = busca.original[p];
    const std::size_t fim = busca.original[p + alvo.size()];
    if (busca.texto.compare(p, alvo.size(), alvo) != 0 || inicio == kNenhuma || fim == kNenhuma) {
      ++p;
      continue;
    }
    r.texto.append(texto.substr(copiado, inicio - copiado));
    r.texto.append(substituir);
    copiado = fim;
    p += alvo.size();
    ++r.ocorrencias;
    if (!todas) break;
  }
  r.texto.append(texto.substr(copiado));
  return r;
}

TResultado Reescrever(std::string_view texto, std::string_view localizar, std::string_view substituir,
                      bool todas, bool ignorarCaixa) {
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

}  // namespace referencia
