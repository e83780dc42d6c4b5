/*
 * Answers which characters belong to \w, \d and \s, maps to upper case, and does the arithmetic on
 * ranges that classes are built from. ASCII is decided by direct comparison or a bitmap, the rest
 * by binary search. Lists pass through NormalizarFaixas before that search or the complement when
 * their order is not already assured.
 */
#include <algorithm>
#include <iterator>

#include "engine/regex/programa.h"

namespace {

// Both ends are included.
struct TFaixa {
  char32_t primeiro;
  char32_t ultimo;
};

#include "engine/regex/classes_tabela.inc"
#include "engine/texto/maiusculas_tabela.inc"

template <std::size_t N>
bool Em(const TFaixa (&tabela)[N], char32_t c) {
  // Finds the first range starting after c, so only the one before it can hold c. The table must
  // be sorted and without overlaps.
  const TFaixa* f = std::upper_bound(std::begin(tabela), std::end(tabela), c,
                                     [](char32_t x, const TFaixa& t) { return x < t.primeiro; });
  return f != std::begin(tabela) && c <= (f - 1)->ultimo;
}

}  // namespace

bool EhPalavraRegex(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  return Em(kPalavra, c);
}

bool EhDigitoRegex(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return Em(kDigito, c);
}

// The characters Python's str.isspace() takes: the same \s on both sides of
// the reference test.
bool EhEspacoRegex(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

char32_t MaiusculaRegex(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 0x20 : c;
  // The table starts at 0x80 and uses 0 for no change. Sharp s is left out because its upper case
  // is two characters.
  if (c < 0x800 && c != kSharpS) {
    const char32_t m = kMaiusculas[c - 0x80];
    return m != 0 ? m : c;
  }
  return c;
}

bool TClasseRegex::Contem(char32_t c) const {
  if (c < 128) return (ascii[c >> 6] >> (c & 63)) & 1;
  auto f = std::upper_bound(faixas.begin(), faixas.end(), c,
                            [](char32_t x, const std::pair<char32_t, char32_t>& t) { return x < t.first; });
  return f != faixas.begin() && c <= (f - 1)->second;
}

// Must run again after `faixas` changes, since Contem reads only the bitmap below 128.
void TClasseRegex::Preparar() {
  ascii[0] = ascii[1] = 0;
  for (const auto& [a, b] : faixas) {
    for (char32_t c = a; c <= b && c < 128; ++c) ascii[c >> 6] |= std::uint64_t{1} << (c & 63);
  }
}

namespace {
template <std::size_t N>
TFaixasRegex Copia(const TFaixa (&tabela)[N]) {
  TFaixasRegex f;
  f.reserve(N);
  for (const TFaixa& t : tabela) f.emplace_back(t.primeiro, t.ultimo);
  return f;
}
}  // namespace

TFaixasRegex FaixasPalavraRegex() { return Copia(kPalavra); }
TFaixasRegex FaixasDigitoRegex() { return Copia(kDigito); }
TFaixasRegex FaixasEspacoRegex() {
  return {{0x09, 0x0D},     {0x1C, 0x20},     {0x85, 0x85},     {0xA0, 0xA0},     {0x1680, 0x1680},
          {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}};
}

void NormalizarFaixas(TFaixasRegex& f) {
  std::sort(f.begin(), f.end());
  TFaixasRegex juntas;
  for (const auto& r : f) {
    // The +1 also joins neighbours: a-c and d-f become a-f.
    if (!juntas.empty() && r.first <= juntas.back().second + 1) {
      juntas.back().second = std::max(juntas.back().second, r.second);
    } else {
      juntas.push_back(r);
    }
  }
  f.swap(juntas);
}

TFaixasRegex ComplementoFaixas(const TFaixasRegex& f) {
  TFaixasRegex c;
  char32_t proximo = 0;
  for (const auto& [a, b] : f) {
    // Emits the gap before each range: 30-39 gives 0-2F and 3A-10FFFF. Unsorted input would give
    // wrong gaps.
    if (a > proximo) c.emplace_back(proximo, a - 1);
    proximo = b + 1;
  }
  if (proximo <= 0x10FFFF) c.emplace_back(proximo, 0x10FFFF);
  return c;
}
