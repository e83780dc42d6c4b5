/*
 * Checks upper-casing of UTF-8 text that may hold malformed bytes. ConverterMaiusculas is pinned
 * first by code point, then by rules for cutting bytes into units, and those rules are restated in
 * ReferenciaPorUnidade for comparison on random input. DobrarMaiusculas appends to a caller's
 * buffer and can work piece by piece, so its joined output must equal the whole conversion. Where
 * a letter does not fold byte for byte it records a TDesvio, and PosicaoOriginal uses those
 * records to turn folded offsets back into original ones.
 */
#include "engine/texto/maiusculas.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/referencia.h"

namespace {

using referencia::Utf8;

// The ranges are only outer bounds and also contain letters that stay as they are; the exact count
// is what catches a mapping added or lost inside them.
TEST(ConverterMaiusculas, TwoByteTableMapsExactlyTheExpectedCodePoints) {
  int mapeados = 0;
  for (char32_t c = 0x80; c < 0x800; ++c) {
    const std::string u = Utf8(c);
    if (ConverterMaiusculas(u) == u) continue;
    ++mapeados;
    EXPECT_TRUE((c >= 0xDF && c <= 0x3FB) || (c >= 0x430 && c <= 0x45F))
        << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_EQ(mapeados, 314);
}

// Capitals can lie far from their letter (0xFF goes to 0x178), and several letters can share one:
// 0x1C5 is already title case and still goes to 0x1C4.
TEST(ConverterMaiusculas, TellingRowsAndLettersLeftAlone) {
  const struct {
    char32_t de;
    std::string para;
  } casos[] = {
      // clang-format off
      {0xE0, Utf8(0xC0)},   {0xE7, Utf8(0xC7)},   {0xE3, Utf8(0xC3)},   {0xFF, Utf8(0x178)},
      {0x1C6, Utf8(0x1C4)}, {0x1C5, Utf8(0x1C4)}, {0x3C2, Utf8(0x3A3)}, {0x3D0, Utf8(0x392)},
      {0x436, Utf8(0x416)}, {0x451, Utf8(0x401)}, {0xDF, "SS"},
      // Left unchanged.
      {0xB5, Utf8(0xB5)},   {0x463, Utf8(0x463)}, {0x491, Utf8(0x491)}, {0x561, Utf8(0x561)},
      {0x19B, Utf8(0x19B)}, {0x264, Utf8(0x264)}, {0x345, Utf8(0x345)}, {0xC0, Utf8(0xC0)},
      // The eleven whose capital has another byte length.
      {0x131, "I"},           {0x17F, "S"},           {0x23F, Utf8(0x2C7E)}, {0x240, Utf8(0x2C7F)},
      {0x250, Utf8(0x2C6F)},  {0x251, Utf8(0x2C6D)},  {0x252, Utf8(0x2C70)}, {0x265, Utf8(0xA78D)},
      {0x26B, Utf8(0x2C62)},  {0x271, Utf8(0x2C6E)},  {0x27D, Utf8(0x2C64)},
      // clang-format on
  };
  for (const auto& caso : casos)
    EXPECT_EQ(ConverterMaiusculas(Utf8(caso.de)), caso.para) << std::hex << static_cast<unsigned>(caso.de);
}

// Some literals are split in two because a hex escape swallows following hex digits: "\xE7a" would
// be read as a single escape. By its bits C1 A1 would spell 'a', yet it stays, as overlong pairs
// are not folded.
TEST(ConverterMaiusculas, UnitRules) {
  const struct {
    std::string de, para;
  } casos[] = {
      // clang-format off
      {"", ""},
      {"abc xyz {`@[ i", "ABC XYZ {`@[ I"},
      {"\xE7" "a", "\xE7" "A"},                      // code-page byte, then a letter
      {"\xC3" "a", "\xC3" "A"},                      // lead byte without its continuation
      {"\xC3", "\xC3"},                              // lead byte at the end
      {"\xA7\xC3\xA7", "\xA7\xC3\x87"},              // stray continuation byte, then ç
      {"\xC0\xA1\xC1\xA1", "\xC0\xA1\xC1\xA1"},      // overlong forms stay
      {"\xE1\xBA\xA1" "b", "\xE1\xBA\xA1" "B"},      // ạ: three bytes, unchanged
      {"\xE1\xC3\xA7", "\xE1\xC3\x87"},              // short three-byte unit
      {"\xF0\x9F\x98\x80z", "\xF0\x9F\x98\x80Z"},    // four bytes
      {"\xF8\xC3\xA0\xFF", "\xF8\xC3\x80\xFF"},
      {std::string("a\0b", 3), std::string("A\0B", 3)},
      {"Ação É ПРИВЕТ мир αβγ", "AÇÃO É ПРИВЕТ МИР ΑΒΓ"},
      {"ab ıſ ç ɐ ß ɥ ç xyz ɐ", "AB IS Ç \u2C6F SS \uA78D Ç XYZ \u2C6F"},  // length changes amid sixteen bytes
      // clang-format on
  };
  for (const auto& caso : casos) EXPECT_EQ(ConverterMaiusculas(caso.de), caso.para) << caso.de;
}

// The unit rule read literally: unit length by lead byte, then the mapping of
// each two-byte unit on its own.
std::string ReferenciaPorUnidade(const std::string& t) {
  // The bounds check comes first, so a lead byte at the end of the text simply has no
  // continuation.
  auto cont = [&](std::size_t k) {
    return k < t.size() && (static_cast<unsigned char>(t[k]) & 0xC0) == 0x80;
  };
  std::string saida;
  for (std::size_t i = 0; i < t.size();) {
    const unsigned char b = static_cast<unsigned char>(t[i]);
    // A byte that completes no longer unit stands alone and the scan resumes right after it. In E1
    // C3 A7 the E1 passes by itself, which leaves C3 A7 to fold to C3 87.
    std::size_t len = 1;
    if (b >= 0xC0 && b <= 0xDF && cont(i + 1)) len = 2;
    if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) len = 3;
    if (b >= 0xF0 && b <= 0xF7 && cont(i + 1) && cont(i + 2) && cont(i + 3)) len = 4;
    std::string unidade = t.substr(i, len);
    if (b >= 'a' && b <= 'z') {
      unidade[0] = static_cast<char>(b - 0x20);
    } else if (len == 2 && b >= 0xC2) {
      // The mapping is borrowed from the function under test, so this reference checks where units
      // are cut, not which capital a letter gets; the tables above cover that.
      unidade = ConverterMaiusculas(unidade);
    }
    saida += unidade;
    i += len;
  }
  return saida;
}

TEST(ConverterMaiusculas, MatchesTheUnitRuleOnRandomBytesAndSplitsCleanly) {
  // The bytes sit at the edges of the unit classes, so broken and complete sequences both come up
  // often.
  const unsigned char alfabeto[] = {'a',  'z',  'A',  '{',  '`',  0x00, 0x7F, 0x80, 0x9F, 0xA9, 0xBF, 0xC0,
                                    0xC3, 0xC4, 0xC9, 0xDF, 0xD0, 0xE1, 0xEF, 0xF0, 0xF7, 0xF8, 0xFF};
  std::mt19937 rng(7);
  for (int rodada = 0; rodada < 3000; ++rodada) {
    std::string t;
    const int n = rng() % 40;
    const bool ascii = rng() % 3 == 0;
    for (int k = 0; k < n; ++k)
      t += static_cast<char>(ascii ? rng() % 128 : alfabeto[rng() % sizeof alfabeto]);
    const std::string esperado = ReferenciaPorUnidade(t);
    ASSERT_EQ(ConverterMaiusculas(t), esperado) << testing::PrintToString(t);

    // Folding in pieces without `fim` gives the same bytes.
    std::string pedacos;
    std::size_t lido = 0;
    while (lido < t.size()) {
      const std::size_t passo = std::min<std::size_t>(1 + rng() % 9, t.size() - lido);
      const bool fim = lido + passo == t.size();
      const std::size_t r = DobrarMaiusculas(std::string_view(t).substr(lido, passo), fim, pedacos);
      // Before the last piece one trailing byte may be held back, as a two-byte letter could be
      // cut there. It is not counted in r, so the next piece starts with it again. A one-byte
      // piece may thus return 0, and a later, longer draw moves on.
      ASSERT_TRUE(r == passo || (!fim && r + 1 == passo));
      lido += r;
    }
    ASSERT_EQ(pedacos, esperado) << testing::PrintToString(t);
  }
}

TEST(DobrarMaiusculas, ReportsUnitsThatDoNotFoldByteForByte) {
  std::string saida = "..";
  std::vector<TDesvio> desvios;
  const std::string texto =
      "a\xC3\x9F"
      "b\xC4\xB1"
      "c\xC9\x90"
      "\xC3\xA7";  // aßbıcɐç
  EXPECT_EQ(DobrarMaiusculas(texto, true, saida, &desvios, 100), texto.size());
  EXPECT_EQ(saida, "..ASSBIC\xE2\xB1\xAF\xC3\x87");
  ASSERT_EQ(desvios.size(), 3u);
  // Folded offsets include the ".." already in the buffer, and original ones start from the 100
  // passed in. ß keeps its length of two but becomes SS, so it is recorded; ç folds byte for byte
  // and is not.
  const TDesvio esperado[] = {{3, 101, 2, 2}, {6, 104, 1, 2}, {8, 107, 3, 2}};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(desvios[k].dobrado, esperado[k].dobrado);
    EXPECT_EQ(desvios[k].original, esperado[k].original);
    EXPECT_EQ(desvios[k].compDobrado, esperado[k].compDobrado);
    EXPECT_EQ(desvios[k].compOriginal, esperado[k].compOriginal);
  }

  // Folded offset -> original offset, with ".." standing at original 98..99.
  constexpr std::size_t npos = std::string_view::npos;
  // Offsets inside a recorded unit have no original: 4 is the second S, 9 and 10 the tail of
  // U+2C6F. After the last record the shift is constant, so 11 gives 107 + 2 = 109, and 13, the
  // end of the text, gives 111.
  const std::size_t mapa[] = {98, 99, 100, 101, npos, 103, 104, 106, 107, npos, npos, 109, 110, 111};
  for (std::size_t f = 0; f < std::size(mapa); ++f) EXPECT_EQ(PosicaoOriginal(desvios, 98, f), mapa[f]) << f;
}

// Output outgrows input by half, 10000 bytes to 15000, so a buffer sized from the input would be
// too small. The end offset must still map back to 10000.
TEST(DobrarMaiusculas, GrowingLettersMakeTheirOwnRoom) {
  std::string texto;
  for (int k = 0; k < 5000; ++k) texto += "\xC9\xA5";  // ɥ -> U+A78D, three bytes
  std::string saida;
  std::vector<TDesvio> desvios;
  DobrarMaiusculas(texto, true, saida, &desvios);
  ASSERT_EQ(saida.size(), 15000u);
  EXPECT_EQ(saida.substr(14997), "\xEA\x9E\x8D");
  EXPECT_EQ(desvios.size(), 5000u);
  EXPECT_EQ(PosicaoOriginal(desvios, 0, 15000), 10000u);
}

}  // namespace
