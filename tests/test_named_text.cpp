#include <gtest/gtest.h>

#include <set>

#include "catalogs/ascii.h"
#include "catalogs/texts.h"
#include "catalogs/utf8.h"
#include "support/named_texts.h"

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

// The catalog step finds a text by its name alone: each is its table's unit,
// a full stop and an identifier, in lower case, and no two share one.
TEST(NamedText, NomesPorUnidadeEmMinusculasSemRepeticao) {
  std::set<std::string> nomes, unidades;
  for (const TNamedTextTable& tabela : NamedTextTables()) {
    unidades.insert(tabela.Unit);
    for (const TNamedText* texto : tabela.Texts) {
      const std::string nome = texto->Name;
      EXPECT_EQ(nome.rfind(tabela.Unit + std::string("."), 0), 0u) << nome;
      EXPECT_EQ(nome, LowerAscii(nome));
      EXPECT_TRUE(nomes.insert(nome).second) << nome;
    }
  }
  EXPECT_EQ(unidades.size(), NamedTextTables().size());
  EXPECT_EQ(FindNamedText("zreplacecli.sresumo"), &zreplacecli::sresumo);
  EXPECT_EQ(FindNamedText("umain.sprocessando"), &umain::sprocessando);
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
