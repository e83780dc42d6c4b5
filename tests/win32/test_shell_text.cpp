// Text rules of the error report and the message box (no window needed).
#include <gtest/gtest.h>

#include "catalogs/texts.h"
#include "shell/debug_log.h"
#include "shell/error_text.h"
#include "shell/message_text.h"
#include "support/named_texts.h"

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

// A cut sequence that began well costs one replacement, and a byte that can neither start nor
// continue a character costs one of its own. In the long case F1 80 80, E1 80 and C2 are three
// such beginnings, so three replacements stand before the b.
TEST(MendUtf8, OneReplacementPerMaximalIllFormedSubsequence) {
  // Some literals are split because a hex escape takes as many hex digits as follow: \xE2\x82A
  // would read the A as part of the escape.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"Diret\xC3\xB3rio \xE2\x82\xAC \xF0\x9F\x98\x80", "Diret\xC3\xB3rio \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xC3", "a" + kFffd},  // cut at the end
      {"\xE2\x82"
       "A",
       kFffd + "A"},                                        // truncated three-byte sequence is one
      {"\xC0\xAF", kFffd + kFffd},                          // never a lead byte
      {"\xE0\x80\x80", kFffd + kFffd + kFffd},              // overlong
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // past U+10FFFF
      {"\xFF\xFE", kFffd + kFffd},
      // The Unicode standard's own example of maximal subparts.
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + kFffd + kFffd + kFffd + "b" + kFffd + "c" + kFffd + kFffd + "d"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::MendUtf8(c.in), c.out) << testing::PrintToString(c.in);
}

// Only a full stop counts as already there: the question mark in Continuar? still gets one after
// it.
TEST(ReportMessage, AppendsAFullStopUnlessEmptyOrAlreadyThere) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"Uma chamada do sistema operacional falhou.", "Uma chamada do sistema operacional falhou."},
      {"Filtro inv\xC3\xA1lido", "Filtro inv\xC3\xA1lido."},
      {"Diret\xC3\xB3rio n\xC3\xA3o existe: C:\\x", "Diret\xC3\xB3rio n\xC3\xA3o existe: C:\\x."},
      {"N\xC3\xA3o \xC3\xA9 poss\xC3\xADvel abrir o arquivo \"C:\\a.txt\"",
       "N\xC3\xA3o \xC3\xA9 poss\xC3\xADvel abrir o arquivo \"C:\\a.txt\"."},
      {"Continuar?", "Continuar?."},
      {"ruim \xC3", "ruim " + kFffd + "."},  // mended first, then the stop
  };
  for (const auto& c : cases) EXPECT_EQ(shell::ReportMessage(c.in), c.out) << c.in;
}

class ReportTextTest : public testing::Test {
 protected:
  // The texts are global: without the reset, the Portuguese one could still be in force when the
  // built-in English text is tested.
  void TearDown() override { ResetNamedTexts(); }
};

TEST_F(ReportTextTest, UsesTheTextInForceWithTheThreeArguments) {
  // The placeholders come out as the message, two line breaks and one line break, in that order.
  lclstrconsts::rspressoktoignoreandriskdatacorruptionpressaborttok.CurrentText =
      "%s%sPressione OK para ignorar com risco de corrup\xC3\xA7\xC3\xA3o de dados.%sPressione Abortar "
      "para encerrar o programa.";
  EXPECT_EQ(
      shell::ReportText(shell::ReportMessage("Filtro inv\xC3\xA1lido")),
      "Filtro inv\xC3\xA1lido.\r\n\r\nPressione OK para ignorar com risco de corrup\xC3\xA7\xC3\xA3o de "
      "dados.\r\nPressione Abortar para encerrar o programa.");
  EXPECT_EQ(shell::ReportText(""),
            "\r\n\r\nPressione OK para ignorar com risco de corrup\xC3\xA7\xC3\xA3o de dados.\r\nPressione "
            "Abortar para encerrar o programa.");
}

TEST_F(ReportTextTest, BuiltInTextBeforeTheCatalogs) {
  EXPECT_EQ(shell::ReportText("x."),
            "x.\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Abort to kill the program.");
}

// Only the last extension goes: meu.programa.exe gives meu.programa. Dots in folder names do not
// count, and a drive colon ends the folder part as a slash does.
TEST(TitleFromPath, NameWithoutFolderAndExtension) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"C:\\Programas\\Zentavolo\\ZReplace.exe", "ZReplace"},
      {"ZReplace.exe", "ZReplace"},
      {"D:ZReplace.exe", "ZReplace"},
      {"/opt/zr/meu.programa.exe", "meu.programa"},
      {"C:\\pasta.com.ponto\\semextensao", "semextensao"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::TitleFromPath(c.in), c.out) << c.in;
}

// Both \r\n and \n\r count as one pair, read from the left: in a\r\n\rb the first two break bytes
// pair up and the last \r stands alone, which makes two breaks.
TEST(CrLfLineBreaks, EachPairOrLoneByteIsOneBreak) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\n\rc\rd\ne", "a\r\nb\r\nc\r\nd\r\ne"},
      {"a\r\n\r\nb", "a\r\n\r\nb"},
      {"a\n\nb", "a\r\n\r\nb"},
      {"a\r\rb", "a\r\n\r\nb"},
      {"a\r\n\rb", "a\r\n\r\nb"},
      {"\n", "\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::CrLfLineBreaks(c.in), c.out) << testing::PrintToString(c.in);
}

// Three breaks separate the text from the captions. The About text ends in two of its own, which
// are kept, so five stand before [OK].
TEST(MessageBoxCopyText, TitleTextAndCaptions) {
  EXPECT_EQ(shell::MessageBoxCopyText("Confirma\xC3\xA7\xC3\xA3o",
                                      "O texto de substitui\xC3\xA7\xC3\xA3o est\xC3\xA1 vazio. Continuar?",
                                      {"&Sim", "&N\xC3\xA3o"}),
            "[Confirma\xC3\xA7\xC3\xA3o]\r\n\r\nO texto de substitui\xC3\xA7\xC3\xA3o est\xC3\xA1 vazio. "
            "Continuar?\r\n\r\n\r\n[Sim] [N\xC3\xA3o]");
  // The About text: seven lines separated by lone CRs, two of them empty.
  EXPECT_EQ(shell::MessageBoxCopyText("Informa\xC3\xA7\xC3\xA3o", "Z 1.1\r\rZI\rwww\rmail\r\r", {"&OK"}),
            "[Informa\xC3\xA7\xC3\xA3o]\r\n\r\nZ 1.1\r\n\r\nZI\r\nwww\r\nmail\r\n\r\n\r\n\r\n\r\n[OK]");
  // Nothing after the text: its trailing blanks and breaks go too.
  EXPECT_EQ(shell::MessageBoxCopyText("T", "texto  \n\n", {}), "[T]\r\n\r\ntexto");
}

// A doubled ampersand stands for one shown on the button and a single one goes, even at the end:
// A&&B& gives A&B.
TEST(StripAccelerator, AmpersandsAsAButtonShowsThem) {
  EXPECT_EQ(shell::StripAccelerator("&Sim"), "Sim");
  EXPECT_EQ(shell::StripAccelerator("Sim para &todos"), "Sim para todos");
  EXPECT_EQ(shell::StripAccelerator("A&&B&"), "A&B");
}

// Numbers are padded to full width, 3 to 03 and 42 to 042, and the final space parts the stamp
// from the text.
TEST(LogTimestamp, FixedWidthFields) {
  EXPECT_EQ(shell::LogTimestamp(2024, 3, 7, 9, 5, 1, 42), "2024-03-07 09:05:01.042 ");
}

}  // namespace
