/*
 * Checks a byte search that is built once for a target and then asked for the first match at or
 * after a start offset. A table fixes the edge cases, and a seeded random test compares the
 * results with std::string_view::find. The two differ on an empty target, so the random test
 * builds only non-empty ones.
 */
#include "engine/texto/localizador.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

constexpr std::size_t npos = std::string_view::npos;

// An empty target is never found, and a start at or past the end gives npos instead of throwing.
// Embedded zeros and bytes above 0x7F count as ordinary bytes: in x\0y\0z the zero at 1 is
// followed by y, so "\0z" matches at 3.
TEST(TLocalizador, Cases) {
  const struct {
    std::string texto, alvo;
    std::size_t desde, esperado;
  } casos[] = {
      {"abcabc", "abc", 0, 0},
      {"abcabc", "abc", 1, 3},
      {"abcabc", "abc", 4, npos},
      {"abcabc", "c", 3, 5},
      {"abc", "", 0, npos},
      {"", "a", 0, npos},
      {"ab", "abc", 0, npos},
      {"abc", "abc", 3, npos},
      {"abc", "b", 9, npos},
      {std::string("x\0y\0z", 5), std::string("\0z", 2), 0, 3},
      {"\xFF\xFE\x80\xFF\xFE", "\xFF\xFE", 1, 3},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(TLocalizador(c.alvo).Procurar(c.texto, c.desde), c.esperado)
        << testing::PrintToString(c.texto) << " / " << testing::PrintToString(c.alvo);
  }
}

// Repetitive texts are where a skip search degrades and hands over to the
// linear scan; both must agree with a plain find from every start.
TEST(TLocalizador, AgreesWithFindOnRepetitiveAndRandomTexts) {
  std::mt19937 rng(11);
  auto aleatorio = [&](std::size_t n, const char* letras, std::size_t k) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += letras[rng() % k];
    return s;
  };
  for (int rodada = 0; rodada < 400; ++rodada) {
    std::string texto, alvo;
    switch (rodada % 3) {
      case 0:
        texto = std::string(300 + rng() % 300, 'a') + "b" + std::string(rng() % 50, 'a');
        alvo = std::string(1 + rng() % 60, 'a') + (rng() % 2 ? "b" : "") + std::string(rng() % 3, 'a');
        break;
      case 1:
        texto = aleatorio(500, "ab", 2);
        alvo = aleatorio(1 + rng() % 12, "ab", 2);
        break;
      // The start is at most 1899 and the length at most 20, so the target lies wholly inside the
      // 2000 bytes and occurs at least once.
      default: texto = aleatorio(2000, "abcd\xC3\xA7", 6); alvo = texto.substr(rng() % 1900, 1 + rng() % 20);
    }
    const TLocalizador localizador(alvo);
    for (std::size_t desde = 0; desde <= texto.size(); desde += 1 + rng() % 7)
      ASSERT_EQ(localizador.Procurar(texto, desde), std::string_view(texto).find(alvo, desde))
          << texto << " / " << alvo << " from " << desde;
  }
}

}  // namespace
