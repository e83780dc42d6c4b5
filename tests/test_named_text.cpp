#include <gtest/gtest.h>

#include "catalogs/texts.h"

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
