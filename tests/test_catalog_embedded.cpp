// The catalogs as this executable embeds them: RCDATA resources on Windows
// (run under Wine), the generated table elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "catalogs/catalog.h"
#include "catalogs/embedded.h"
#include "catalogs/erro.h"
#include "catalogs/texts.h"
#include "platform/resources.h"
#include "support/named_texts.h"
#include "support/temp_dir.h"

namespace {

// Kept in ascending order, because the enumeration is compared with this list as it stands. Each
// entry is also the base name of a file in resources/po.
const std::vector<std::string> kUnits = {
    "bufstream",   "comconst",          "contnrs",      "dbconst",  "fbadmin",  "fphttpclient", "fpjson",
    "fpopenssl",   "httpdefs",          "ibase60dyn",   "inifiles", "ipconst",  "iputils",      "jsonparser",
    "jsonscanner", "lazutilsstrconsts", "lclstrconsts", "process",  "registry", "resolve",      "rtlconsts",
    "simpleipc",   "sslsockets",        "ssockets",     "sysconst", "variants", "zbase",        "zipper",
    "zstream",
};

// Builds the resource name in capitals, so "zbase" gives "EXTRANSLATION_ZBASE".
std::string ResourceName(const std::string& unit) {
  std::string name = "EXTRANSLATION_" + unit;
  // The cast to unsigned char matters because toupper is undefined for negative values other than
  // EOF.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::vector<std::string> CollectedNames() {
  std::vector<std::string> names;
  // The result of CollectCatalogName is passed on as the enumeration's signal to continue or stop,
  // while the names it accepts gather in the captured vector.
  plat::EnumRawResourceNames([&names](const char* name) { return CollectCatalogName(name, names); });
  return names;
}

// The merged catalog exactly as the start-up step reads it.
TTranslationCatalog MergedCatalog() {
  // The catalogs are joined in enumeration order with nothing between them, so each must end with
  // a line break or its last line would run into the next catalog's first. A listed name that
  // cannot be found makes value() throw.
  std::string merged;
  for (const std::string& name : CollectedNames()) merged.append(plat::FindRawResource(name).value());
  TTranslationCatalog catalog;
  ReadCatalogText(catalog, merged);
  // Works on the entries already read, so it has to follow ReadCatalogText.
  CheckFormatArguments(catalog);
  return catalog;
}

TEST(EmbeddedCatalogs, EnumerationYieldsTheCatalogsInAscendingOrder) {
  std::vector<std::string> expected;
  for (const std::string& unit : kUnits) expected.push_back(ResourceName(unit));
  EXPECT_EQ(CollectedNames(), expected);
#ifdef _WIN32
  // The test program also carries raw data that must not qualify (see
  // fixtures/catalogs/other_resources.rc); numeric identifiers never appear.
  std::vector<std::string> all;
  plat::EnumRawResourceNames([&all](const char* name) {
    all.emplace_back(name);
    return true;
  });
  // The raw enumeration reports the four extra names too; they are absent from the list above only
  // because CollectCatalogName does not keep them.
  EXPECT_EQ(all.size(), expected.size() + 4);
  EXPECT_NE(std::find(all.begin(), all.end(), "BTN_OK"), all.end());
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
#endif
}

TEST(EmbeddedCatalogs, EnumerationStopsWhenAsked) {
  int calls = 0;
  // The callback returns true on the first call and false on the second, so a third call would
  // mean that the stop was ignored.
  plat::EnumRawResourceNames([&calls](const char*) { return ++calls < 2; });
  EXPECT_EQ(calls, 2);
  // An exception thrown inside the callback has to reach the code that started the enumeration.
  EXPECT_THROW(plat::EnumRawResourceNames([](const char*) -> bool { throw TErro("parou"); }), TErro);
}

TEST(EmbeddedCatalogs, BytesAreTheCatalogFilesUnchanged) {
  for (const std::string& unit : kUnits) {
    std::optional<std::string_view> bytes = plat::FindRawResource(ResourceName(unit));
    // Stops the test here, since the next lines dereference the optional.
    ASSERT_TRUE(bytes) << unit;
    EXPECT_EQ(std::string(*bytes), ReadBytes(std::string(ZR_SOURCE_DIR) + "/resources/po/" + unit + ".po"))
        << unit;
    EXPECT_TRUE(bytes->starts_with("msgid \"\"\r\nmsgstr \"\"\r\n\"")) << unit;
    // This final line break is what lets MergedCatalog join the catalogs without a separator.
    EXPECT_TRUE(bytes->ends_with("\r\n")) << unit;
  }
  // Resource names are found without regard to letter case, as on Windows.
  EXPECT_TRUE(plat::FindRawResource("extranslation_zstream"));
  EXPECT_FALSE(plat::FindRawResource("EXTRANSLATION_NADA"));
}

// Loads the embedded catalogs before each test and resets the named texts afterwards. The texts
// are shared by the whole program, and MergeAndApply below expects to find the built-in "&Yes", so
// the reset keeps the tests independent of their order.
class LoadedCatalogs : public testing::Test {
 protected:
  void SetUp() override { LoadEmbeddedCatalogs(); }
  void TearDown() override { ResetNamedTexts(); }
};

TEST_F(LoadedCatalogs, TextsInForce) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"lclstrconsts.rsmtwarning", "Aviso"},
      {"lclstrconsts.rsmterror", "Erro"},
      {"lclstrconsts.rsmtinformation", "Informação"},
      {"lclstrconsts.rsmtconfirmation", "Confirmação"},
      {"lclstrconsts.rsmtauthentication", "Autenticação"},
      {"lclstrconsts.rsmbyes", "&Sim"},
      {"lclstrconsts.rsmbno", "&Não"},
      {"lclstrconsts.rsmbok", "&OK"},
      {"lclstrconsts.rsmbcancel", "Cancelar"},
      {"lclstrconsts.rsmbabort", "Abortar"},
      {"lclstrconsts.rsmbretry", "&Tentar novamente"},
      {"lclstrconsts.rsmbignore", "&Ignorar"},
      {"lclstrconsts.rsmball", "&Todos"},
      {"lclstrconsts.rsmbnotoall", "Não para todos"},
      {"lclstrconsts.rsmbyestoall", "Sim para &todos"},
      {"lclstrconsts.rsmbhelp", "&Ajuda"},
      {"lclstrconsts.rsmbclose", "&Fechar"},
      {"lclstrconsts.rspressoktoignoreandriskdatacorruptionpressaborttok",
       "%s%sPressione OK para ignorar com risco de corrupção de dados.%sPressione Abortar para encerrar o "
       "programa."},
      // Its reference line is written "RTLConsts:SFOpenError".
      {"rtlconsts.sfopenerror", "Não é possível abrir o arquivo \"%s\""},
      {"rtlconsts.sfcreateerror", "Não é possível criar o arquivo \"%s\""},
      {"rtlconsts.sreaderror", "Erro ao ler stream"},
      {"rtlconsts.swriteerror", "Erro de gravação no stream"},
      // The last entry of its catalog, followed by the next catalog.
      {"inifiles.serrcouldnotcreatepath", "Não foi possível criar o diretório \"%s\""},
      // Stored with a final CR LF, which the lookup removes.
      {"sysconst.soserror", "Erro no sistema, (Código SO %d):\r\n%s"},
      {"sysconst.sunkoserror", "Uma chamada do sistema operacional falhou."},
      {"sysconst.soutofmemory", "Memória insuficiente"},
      {"sysconst.saborterror", "Operação abortada"},
      {"sysconst.szerodivide", "Divisão de ponto flutuante por zero"},
      // "% s" in the translation: flagged and skipped.
      {"jsonscanner.sunterminatedcomment", "Unterminated comment at %s"},
      // "%%" in a translation whose source has no conversion still matches.
      {"lazutilsstrconsts.lrscomplete", "Concluído (100%%)"},
      {"variants.sinvalidvartype", "Tipo de variante inválido"},
      {"umain.sdirnaoexiste", "Diretório não existe: %s"},
      {"umain.sprocessando", "Processando: %s"},
  };
  for (const Case& c : cases) {
    const TNamedText* text = FindNamedText(c.name);
    // A missing name ends the test before the null pointer is used, while a wrong text is only
    // recorded and the loop goes on.
    ASSERT_NE(text, nullptr) << c.name;
    EXPECT_EQ(text->CurrentText, c.text) << c.name;
  }
}

TEST_F(LoadedCatalogs, EveryNamedTextOutsideTheProgramsOwnUnitIsTranslated) {
  // The fixture has already put the translations in force. This second catalog is built from the
  // same resources to reach the entries behind them, with their source texts and flags.
  TTranslationCatalog catalog = MergedCatalog();
  for (const TNamedTextTable& table : NamedTextTables()) {
    for (const TNamedText* text : table.Texts) {
      const TCatalogEntry* entry = catalog.Find(text->Name);
      const std::string_view unit = table.Unit;
      // These two units have no catalog in kUnits, so an entry for one of their texts would be a
      // stray. The text in force must equal what the lookup gives when it is handed the built-in
      // text and finds no entry.
      if (unit == "umain" || unit == "zreplacecli") {
        EXPECT_EQ(entry, nullptr) << text->Name;
        EXPECT_EQ(text->CurrentText, LookUpTranslation(catalog, text->Name, text->DefaultText));
        continue;
      }
      ASSERT_NE(entry, nullptr) << text->Name;
      // The catalogs were written against these built-in texts.
      EXPECT_EQ(entry->SourceText, text->DefaultText) << text->Name;
      // Exactly one text may carry flags. The comparison below works both ways: this entry must be
      // flagged, and any flag on another one fails.
      bool skipped = std::string_view(text->Name) == "jsonscanner.sunterminatedcomment";
      EXPECT_EQ(entry->Flags.empty(), !skipped) << text->Name << ": " << entry->Flags;
    }
  }
  // The entry itself keeps the final CR LF, although the text in force checked in TextsInForce has
  // lost it.
  EXPECT_EQ(catalog.Find("sysconst.soserror")->Translation, "Erro no sistema, (Código SO %d):\r\n%s\r\n");
  EXPECT_EQ(catalog.Find("jsonscanner.sunterminatedcomment")->Flags, "fuzzy, badformat");
  // All 29 catalogs open with a header entry, an empty msgid, and the merged catalog must still
  // offer one.
  ASSERT_TRUE(catalog.HasHeader);
  EXPECT_NE(catalog.Header.Translation.find("Language: pt_BR\r\n"), std::string::npos);
}

TEST(MergeAndApply, MissingResourceRaisesAndNoNamesChangeNothing) {
  try {
    // The first name exists and the second does not, so the message must point at the second.
    MergeAndApplyCatalogs({"EXTRANSLATION_ZBASE", "EXTRANSLATION_NADA"});
    // Reached only when nothing was thrown, which would otherwise let the test pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const TErro& erro) {
    EXPECT_EQ(erro.Mensagem(), "Resource \"EXTRANSLATION_NADA\" not found");
  }
  // Still the built-in text: the failed call put no translation in force here, and neither may the
  // empty list that follows.
  EXPECT_EQ(lclstrconsts::rsmbyes.CurrentText, "&Yes");
  MergeAndApplyCatalogs({});
  EXPECT_EQ(lclstrconsts::rsmbyes.CurrentText, "&Yes");
}

}  // namespace
