#include <gtest/gtest.h>

#include "catalogs/texts.h"
#include "catalogs/utf8.h"

TEST(NamedText, FormatarPreencheConversoesEmOrdem) {
  struct Caso {
    const char* formato;
    std::vector<std::string> args;
    const char* esperado;
  } casos[] = {
      {"Processando: %s", {"C:\\a%d.txt"}, "Processando: C:\\a%d.txt"},
      {"%s%sPress%s", {"m", "\r\n\r\n", "\r\n"}, "m\r\n\r\nPress\r\n"},
      {"System error, (OS Code %d):\r\n%s", {"5", "x"}, "System error, (OS Code 5):\r\nx"},
      {"100%% %s", {"ok"}, "100% ok"},
      {"%1:s-%0:s", {"a", "b"}, "b-a"},
      {"sem args %s", {}, "sem args %s"},
  };
  for (const Caso& caso : casos) EXPECT_EQ(Formatar(caso.formato, caso.args), caso.esperado);
}

TEST(NamedText, LocalizaPorNomeERestaura) {
  TNamedText* texto = FindNamedText("rtlconsts.sfopenerror");
  ASSERT_EQ(texto, &rtlconsts::sfopenerror);
  texto->CurrentText = "outro";
  ResetNamedTexts();
  EXPECT_EQ(rtlconsts::sfopenerror.CurrentText, "Unable to open file \"%s\"");
  EXPECT_EQ(FindNamedText("umain.inexistente"), nullptr);
}

TEST(Utf8, MedeSemDecodificar) {
  const std::string texto = "a\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, ç, €, an emoji
  EXPECT_EQ(Utf8Length(texto), 4u);
  EXPECT_EQ(Utf8Tail(texto, 2), "\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8Tail(texto, 9), texto);
  EXPECT_EQ(Utf8Tail(texto, 0), "");
  struct Caso {
    std::string texto;
    std::size_t em, bytes;
  } casos[] = {
      {texto, 0, 1},
      {texto, 1, 2},
      {texto, 3, 3},
      {texto, 6, 4},
      // Cut short where a byte does not continue the character, or by the end.
      {"\xE2\x82!", 0, 2},
      {"\xF0\x9F", 0, 2},
      // A stray continuation byte.
      {"\x80!", 0, 1},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(Utf8CharLength(c.texto, c.em), c.bytes) << testing::PrintToString(c.texto) << " " << c.em;
}
