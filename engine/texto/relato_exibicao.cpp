/*
 * Turns one line of raw bytes, or a piece cut from a longer one, into UTF-8 for display and moves
 * the marks of its replaced parts to match. Linha first settles which bytes to keep and which
 * encoding to read, then passes the stretches between and inside the marks to Decodificar in
 * order, all appending to one string. Bytes that cannot be read become U+FFFD, so decoding does
 * not fail.
 */
#include "engine/texto/relato_exibicao.h"

#include <algorithm>

#include "catalogs/utf8.h"
#include "engine/texto/utf8_valido.h"

namespace {

void Utf8De(char32_t c, std::string& saida) { Utf8Append(saida, c == kSemCaractere ? 0xFFFD : c); }

bool Continuacao(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character at s[i], or 0.
std::size_t CaractereEm(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  std::size_t n;
  // Only the second byte has a narrower range after some leads: E0 and F0 would otherwise admit
  // overlong forms, ED surrogates, and F4 values past U+10FFFF.
  unsigned char baixo = 0x80, alto = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) baixo = 0xA0;
    if (b == 0xED) alto = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) baixo = 0x90;
    if (b == 0xF4) alto = 0x8F;
  } else {
    return 0;
  }
  // Also keeps the reads of the following bytes inside the view.
  if (s.size() - i < n) return 0;
  const auto c1 = static_cast<unsigned char>(s[i + 1]);
  if (c1 < baixo || c1 > alto) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (!Continuacao(static_cast<unsigned char>(s[i + k]))) return 0;
  return n;
}

}  // namespace

void TExibicao::Decodificar(std::string_view bytes, bool utf8, std::string& saida) const {
  if (utf8) {
    for (std::size_t i = 0; i < bytes.size();) {
      const std::size_t n = CaractereEm(bytes, i);
      if (n == 0) {
        // Only one byte is passed over, so a good character right after a broken one survives: E2
        // 82 41 gives U+FFFD twice, then A.
        Utf8De(0xFFFD, saida);
        ++i;
      } else {
        saida.append(bytes.substr(i, n));
        i += n;
      }
    }
    return;
  }
  const TDuplos* duplos = legado_->Duplos();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // A lead byte at the end, or before a byte that cannot be a second, is read alone.
    if (duplos && duplos->lider[b] && i + 1 < bytes.size() &&
        duplos->segundo[static_cast<unsigned char>(bytes[i + 1])]) {
      Utf8De(legado_->Par(b, static_cast<unsigned char>(bytes[i + 1])), saida);
      ++i;
    } else {
      Utf8De(legado_->Caractere(b), saida);
    }
  }
}

TLinhaRelato TExibicao::Linha(std::string_view bytes,
                              const std::vector<std::pair<std::size_t, std::size_t>>& trocas,
                              bool corteInicio, bool corteFim) const {
  std::size_t ini = 0, fim = bytes.size();
  bool utf8 = modo_ == TModo::Utf8 || legado_ == nullptr;
  if (modo_ != TModo::Legada) {
    // A cut falls anywhere: the character it splits is left out.
    if (corteInicio)
      for (int k = 0; k < 3 && ini < fim && Continuacao(static_cast<unsigned char>(bytes[ini])); ++k) ++ini;
    if (corteFim) {
      std::size_t i = fim, voltas = 0;
      while (i > ini && voltas < 3 && Continuacao(static_cast<unsigned char>(bytes[i - 1]))) --i, ++voltas;
      if (i > ini) {
        const auto lider = static_cast<unsigned char>(bytes[i - 1]);
        // With E2 82 at the end, the lead asks for 3 bytes and 2 are there, so fim moves back
        // before E2.
        const std::size_t n = lider >= 0xF0 ? 4 : lider >= 0xE0 ? 3 : lider >= 0xC0 ? 2 : 1;
        if (n > 1 && fim - (i - 1) < n) fim = i - 1;
      }
    }
    if (modo_ == TModo::Texto) {
      utf8 = Utf8Valido(bytes.substr(ini, fim - ini));
      // The trimming assumed UTF-8; in a code page those bytes may be characters, so they come
      // back.
      if (!utf8) ini = 0, fim = bytes.size();
    }
  }
  TLinhaRelato linha;
  linha.corteInicio = corteInicio;
  linha.corteFim = corteFim;
  linha.texto.reserve(fim - ini + (utf8 ? 0 : (fim - ini) / 2));
  std::size_t pos = ini;
  for (auto [a, b] : trocas) {
    // Marks reaching into trimmed bytes shrink to what is kept: with ini 2, [0, 5) becomes [2, 5).
    // They must come sorted and without overlap, or a - pos would wrap around.
    a = std::clamp(a, ini, fim);
    b = std::clamp(b, a, fim);
    Decodificar(bytes.substr(pos, a - pos), utf8, linha.texto);
    // Marks are measured in the decoded text, where one code page byte may take several.
    const std::size_t inicio = linha.texto.size();
    Decodificar(bytes.substr(a, b - a), utf8, linha.texto);
    linha.trocas.emplace_back(inicio, linha.texto.size());
    pos = b;
  }
  Decodificar(bytes.substr(pos, fim - pos), utf8, linha.texto);
  return linha;
}
