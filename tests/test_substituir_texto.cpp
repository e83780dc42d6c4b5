#include "engine/texto/substituir_texto.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/texto/maiusculas.h"
#include "support/texto_inteiro.h"

namespace {

constexpr TOpcoesSubstituicao kCaixa{true, false};      // every occurrence, case counts
constexpr TOpcoesSubstituicao kSemCaixa{true, true};    // every occurrence, case ignored
constexpr TOpcoesSubstituicao kPrimeira{false, false};  // leftmost only, case counts
constexpr TOpcoesSubstituicao kPrimeiraSemCaixa{false, true};

struct Caso {
  std::string texto, localizar, substituir;
  TOpcoesSubstituicao opcoes;
  std::string esperado;
};

void Conferir(const std::vector<Caso>& casos) {
  for (const Caso& c : casos) {
    EXPECT_EQ(SubstituirTexto(c.texto, c.localizar, c.substituir, c.opcoes), c.esperado)
        << "«" << c.texto << "» search «" << c.localizar << "» by «" << c.substituir << "» all "
        << c.opcoes.SubstituirTodas << " ignore " << c.opcoes.IgnorarCaixa;
  }
}

TEST(SubstituirTexto, EdgeCases) {
  Conferir({
      {"casa Casa CASA", "casa", "lar", kCaixa, "lar Casa CASA"},
      {"casa Casa CASA", "casa", "lar", kSemCaixa, "lar lar lar"},
      {"casa Casa CASA", "casa", "lar", kPrimeiraSemCaixa, "lar Casa CASA"},
      {"Casa casa", "casa", "lar", kPrimeiraSemCaixa, "lar casa"},
      {"casa casa", "casa", "lar", kPrimeira, "lar casa"},
      {"aaaa", "aa", "b", kCaixa, "bb"},
      {"aaa", "aa", "b", kCaixa, "ba"},
      {"ab", "a", "aa", kCaixa, "aab"},
      {"abc", "", "x", kCaixa, "abc"},
      {"abc", "", "x", kSemCaixa, "abc"},
      {"", "a", "x", kSemCaixa, ""},
      {"a-b-c", "-", "", kCaixa, "abc"},
      {"Ação ação AÇÃO", "ação", "x", kSemCaixa, "x x x"},
      {"Ação ação AÇÃO", "ação", "x", kCaixa, "Ação x AÇÃO"},
      {"Straße", "STRASSE", "rua", kSemCaixa, "rua"},
      {"Straße", "ss", "-", kSemCaixa, "Stra-e"},
      {"ẠB ạb", "ạ", "a", kSemCaixa, "ẠB ab"},
      {"ПРИВЕТ мир", "привет", "ola", kSemCaixa, "ola мир"},
      {"x=1; X=2;", "x=", "y=", kSemCaixa, "y=1; y=2;"},
      // 0xE7 is ç in a single-byte code page; \x61 is "a"
      {"\xE7\x61 \xC3\xA7\x61", "ça", "-", kSemCaixa, "\xE7\x61 -"},
      {"\xE7\x61", "\xE7\x41", "-", kSemCaixa, "-"},
      {"um\r\ndois\r\n", "um\r\nd", "", kCaixa, "ois\r\n"},
      {"a\r\nb\r\n", "\r\n", "\n", kSemCaixa, "a\nb\n"},
      {std::string("\0a\0A", 4), std::string("\0a", 2), "z", kSemCaixa, "zz"},
      {"abc", "abc", "abcabc", kCaixa, "abcabc"},  // a replacement is never searched again
  });
}

// Ignoring case, exactly the matched original characters are replaced, even
// when their capitals have another byte length, and nothing else is lost. A
// match that would split the "SS" of a sharp s is not taken.
TEST(SubstituirTexto, LettersThatDoNotFoldByteForByte) {
  Conferir({
      {"aıbc", "b", "-", kSemCaixa, "aı-c"},
      {"ıııx", "x", "-", kSemCaixa, "ııı-"},
      {"ıx ix IX", "ix", "-", kSemCaixa, "- - -"},
      {"ſ ſa", "s", "-", kSemCaixa, "- -a"},
      {"ɐb ɐb", "b", "-", kSemCaixa, "ɐ- ɐ-"},
      {"ɐb ɐb", "ɐ", "-", kSemCaixa, "-b -b"},
      {"Ɐ ɐ", "ɐ", "-", kSemCaixa, "- -"},
      {"ɥɫɱɽȿɀɑɒ end", "END", "fim", kSemCaixa, "ɥɫɱɽȿɀɑɒ fim"},
      {"xɥy", "ɥ", "", kPrimeiraSemCaixa, "xy"},
      {"ßa", "sa", "-", kSemCaixa, "ßa"},
      {"aß", "as", "-", kSemCaixa, "aß"},
      {"ßa", "ssa", "-", kSemCaixa, "-"},
      {"ßß", "ss", "-", kSemCaixa, "--"},
      {"sßs", "ss", "-", kSemCaixa, "s-s"},
      {"Maßstab", "sst", "-", kSemCaixa, "Maßstab"},
      {"Maßstab ss", "ß", "-", kSemCaixa, "Ma-stab -"},
      {"ßa", "sa", "-", kSemCaixa, "ßa"},
      {"ßa ßa", "sa", "-", kPrimeiraSemCaixa, "ßa ßa"},
      {"ßa", "sa", "-", kCaixa, "ßa"},
  });
}

// Long texts cross the blocks in which the text is folded: matches and
// length-changing letters must come out the same on either side of a seam.
TEST(SubstituirTexto, LongTextsWithLengthChangingLetters) {
  constexpr int kVezes = 70000;
  // Expected: antes + meio repeated (kVezes - menos) times + depois.
  const struct {
    std::string unidade, localizar, substituir, antes, meio;
    int menos;
    std::string depois;
  } casos[] = {
      // clang-format off
      {"xßy", "ßY", "-", "", "x-", 0, ""},
      {"xßy", "sy", "-", "", "xßy", 0, ""},
      {"ıx", "IX", "-", "", "-", 0, ""},
      {"ɐbc", "CɐB", "-", "ɐb", "-", 1, "c"},
      {"ɐbc", "bcɐ", "-", "ɐ", "-", 1, "bc"},
      {"ɐ", "ɐɐ", "", "", "", 0, ""},
      {"abcıɐ", "cı", "--", "", "ab--ɐ", 0, ""},
      // clang-format on
  };
  for (const auto& c : casos) {
    std::string texto, esperado = c.antes;
    for (int k = 0; k < kVezes; ++k) texto += c.unidade;
    for (int k = 0; k < kVezes - c.menos; ++k) esperado += c.meio;
    esperado += c.depois;
    const std::string obtido = SubstituirTexto(texto, c.localizar, c.substituir, kSemCaixa);
    EXPECT_TRUE(obtido == esperado) << c.unidade << " / " << c.localizar << ": " << obtido.size()
                                    << " bytes, expected " << esperado.size();
  }
}

// The replacement's steps written out plainly: cut both remainders after
// every match. Sound whenever upper-casing keeps the text's positions.
std::string Passos(const std::string& texto, const std::string& localizar, const std::string& substituir,
                   TOpcoesSubstituicao opcoes) {
  std::string busca = opcoes.IgnorarCaixa ? ConverterMaiusculas(texto) : texto;
  const std::string alvo = opcoes.IgnorarCaixa ? ConverterMaiusculas(localizar) : localizar;
  std::string resto = texto;
  std::string resultado;
  while (!busca.empty()) {
    const std::size_t p = alvo.empty() ? std::string::npos : busca.find(alvo);
    if (p == std::string::npos) return resultado + resto;
    resultado += resto.substr(0, p);
    resultado += substituir;
    const std::size_t q = p + alvo.size();
    resto.erase(0, q);
    if (!opcoes.SubstituirTodas) return resultado + resto;
    busca.erase(0, q);
  }
  return resultado;
}

bool SemDesvios(const std::string& texto) {
  std::vector<TDesvio> desvios;
  std::string saida;
  DobrarMaiusculas(texto, true, saida, &desvios);
  return desvios.empty();
}

TEST(SubstituirTexto, AgreesWithThePlainStepsWhereTheyAreSound) {
  const std::vector<std::string> alfabetos[] = {
      // bytes of any value, weighted towards lead and continuation bytes
      {"a", "A", "b", "\x80", "\xA7", "\x87", "\xC3", "\xE1", "\xBA", "\xF0", "\xFF", std::string(1, '\0'),
       "\r", "\n"},
      // ASCII
      {"a", "A", "b", "B", "z", "Z", " ", "{", "@", "\r\n"},
      // UTF-8 letters: accented, Cyrillic, Greek, and ones that do not change
      {"a", "A", "ç", "Ç", "ã", "Ã", "é", "É", "ÿ", "Ÿ", "ж", "Ж", "ё", "Ё",
       "ς", "Σ", "σ", "ϐ", "β", "Β", "ǆ", "ǅ", "Ǆ", "µ", "ѣ", "ạ", "Ạ", " "},
  };
  std::mt19937 rng(2024);
  const TOpcoesSubstituicao todas[] = {kCaixa, kSemCaixa, kPrimeira, kPrimeiraSemCaixa};
  int comparados = 0;
  for (int rodada = 0; rodada < 6000; ++rodada) {
    const auto& alfabeto = alfabetos[rodada % 3];
    auto aleatorio = [&](std::size_t n) {
      std::string s;
      for (std::size_t i = 0; i < n; ++i) s += alfabeto[rng() % alfabeto.size()];
      return s;
    };
    // Every few rounds a text longer than one folding block.
    const std::size_t tamanho = rodada % 200 == 0 ? 150000 + rng() % 1000 : rng() % 60;
    const std::string texto = aleatorio(tamanho);
    std::string localizar = aleatorio(rng() % 4);
    if (!texto.empty() && rng() % 2) localizar = texto.substr(rng() % texto.size(), 1 + rng() % 4);
    const std::string substituir = aleatorio(rng() % 3);
    if (!SemDesvios(texto) || !SemDesvios(localizar)) continue;
    for (TOpcoesSubstituicao opcoes : todas) {
      ASSERT_EQ(SubstituirTexto(texto, localizar, substituir, opcoes),
                Passos(texto, localizar, substituir, opcoes))
          << testing::PrintToString(texto.substr(0, 200)) << " / " << testing::PrintToString(localizar)
          << " all " << opcoes.SubstituirTodas << " ignore " << opcoes.IgnorarCaixa;
    }
    ++comparados;
  }
  EXPECT_GT(comparados, 3000);  // the filter must leave most inputs in play
}

}  // namespace
