/*
 * Pins the line-break rules, first with a table of hand-written texts, then with pseudo-random
 * bytes. A table row is split by DividirLinhas and rejoined by JuntarLinhas, while
 * NormalizarQuebras takes the raw text and must reach the same bytes. The random test has no
 * expected values and keeps just that equality.
 */
#include <gtest/gtest.h>

#include "engine/texto/linhas.h"
#include "support/texto_inteiro.h"

namespace {

struct CasoLinhas {
  std::string arquivo;
  TLinhas linhas;
  std::string gravado;
};

// A final break opens no empty line, and "\n\r" counts as two breaks, so "a\n\rb" gives a, an
// empty line and b.
const CasoLinhas kCasos[] = {
    {"", {}, ""},
    {"a", {"a"}, "a\r\n"},
    {"a\r\n", {"a"}, "a\r\n"},
    {"a\nb", {"a", "b"}, "a\r\nb\r\n"},
    {"a\rb", {"a", "b"}, "a\r\nb\r\n"},
    {"a\n\rb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
    {"a\r\r\nb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
    {"a\r", {"a"}, "a\r\n"},
    {"\n", {""}, "\r\n"},
    {"a\r\n\r\n", {"a", ""}, "a\r\n\r\n"},
    {std::string("x\0y\nz", 5), {std::string("x\0y", 3), "z"}, std::string("x\0y\r\nz\r\n", 8)},
};

TEST(Linhas, DividirEJuntarSeguemOModeloDeLinhas) {
  for (const CasoLinhas& caso : kCasos) {
    SCOPED_TRACE(testing::PrintToString(caso.arquivo));
    TLinhas linhas = DividirLinhas(caso.arquivo);
    EXPECT_EQ(linhas, caso.linhas);
    EXPECT_EQ(JuntarLinhas(linhas), caso.gravado);
    EXPECT_EQ(NormalizarQuebras(caso.arquivo), caso.gravado);
  }
}

TEST(Linhas, NormalizarEquivaleAJuntarDividirEmBytesAleatorios) {
  unsigned semente = 12345;
  const char alfabeto[] = {'a', '\r', '\n', '\0', 'b'};
  for (int rodada = 0; rodada < 2000; ++rodada) {
    std::string texto;
    int tamanho = rodada % 23;
    for (int i = 0; i < tamanho; ++i) {
      // Unsigned wraparound keeps the sequence repeatable; the next line takes high bits because
      // the low ones cycle quickly.
      semente = semente * 1103515245u + 12345u;
      texto += alfabeto[(semente >> 16) % 5];
    }
    ASSERT_EQ(NormalizarQuebras(texto), JuntarLinhas(DividirLinhas(texto))) << testing::PrintToString(texto);
  }
}

}  // namespace
