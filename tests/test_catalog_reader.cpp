/*
 * Feeds small PO catalogs to the reader and follows the result through format checking, lookup by
 * identifier and application to named texts. Read turns text into a TTranslationCatalog;
 * CheckFormatArguments then rewrites the flags of its entries, and LookUpTranslation answers with
 * the default text where an entry is flagged fuzzy or badformat, so the check belongs between
 * reading and looking up. Applying a catalog changes texts that live as long as the process, which
 * is why those tests share the Apply fixture and its clean-up. The table tests use EXPECT checks,
 * so one failing row does not hide the rows after it.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "catalogs/catalog.h"
#include "catalogs/embedded.h"
#include "catalogs/texts.h"
#include "support/named_texts.h"

using namespace std::string_literals;

namespace {

// PO text with CR LF line ends, written with LF for readability.
std::string Po(std::string_view text) {
  // Puts a CR before each LF without looking at what precedes it, so the argument must hold bare
  // LF only: "a\nb" becomes "a\r\nb", but "a\r\nb" would become "a\r\r\nb".
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TTranslationCatalog Read(std::string_view text) {
  TTranslationCatalog catalog;
  ReadCatalogText(catalog, text);
  return catalog;
}

// Goes through Find and not LookUpTranslation, so flags and a trailing line end have no effect on
// the answer. Tests of the reader therefore see the stored text itself.
std::string TranslationOf(const TTranslationCatalog& catalog, std::string_view id) {
  const TCatalogEntry* entry = catalog.Find(id);
  return entry ? entry->Translation : "<none>";
}

// An empty msgid with a non-empty msgstr is what the reader takes as the header. The doubled
// backslashes leave a PO escape \n in the text, which is different from the real line ends that Po
// converts. The blank line at the end closes the header before an entry is appended.
const std::string kHeader =
    Po("msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Language: pt_BR\\n\"\n\n");

TEST(CatalogReader, ReadsEntriesAndHeader) {
  TTranslationCatalog catalog = Read(kHeader + Po("#: unit.sone\n"
                                                  "msgctxt \"ctx\"\n"
                                                  "msgid \"One\"\n"
                                                  "msgstr \"Um\"\n\n"
                                                  "#: unit.stwo\n"
                                                  "#, c-format\n"
                                                  "msgid \"\"\n\"Two \"\n\"lines\"\n"
                                                  "msgstr \"\"\n\"Duas \"\n\"linhas\"\n"));
  // The header is kept apart from the entries, so the three msgid blocks above give a header and
  // two entries.
  ASSERT_TRUE(catalog.HasHeader);
  EXPECT_EQ(catalog.Header.SourceText, "");
  // The PO escape \n is read as CR LF, and the two quoted continuation lines are joined with
  // nothing between them.
  EXPECT_EQ(catalog.Header.Translation, "Content-Type: text/plain; charset=UTF-8\r\nLanguage: pt_BR\r\n");
  ASSERT_EQ(catalog.Entries.size(), 2u);
  const TCatalogEntry& one = catalog.Entries[0];
  EXPECT_EQ(one.IdentifierLow, "unit.sone");
  EXPECT_EQ(one.Context, "ctx");
  EXPECT_EQ(one.SourceText, "One");
  EXPECT_EQ(one.Translation, "Um");
  const TCatalogEntry& two = catalog.Entries[1];
  // The blank between the words comes from inside the first quoted piece ("Two "); joining adds
  // none.
  EXPECT_EQ(two.SourceText, "Two lines");
  EXPECT_EQ(two.Translation, "Duas linhas");
  EXPECT_EQ(two.Flags, "c-format");
}

TEST(CatalogReader, LinesAndFields) {
  // The text is a std::string so that a row can hold NUL characters; that row needs the s suffix,
  // as a plain literal would be cut at the first NUL. In the unescaping row the unknown escape \z
  // loses only its backslash, giving "zy". In the rows about closed entries the identifier belongs
  // to an entry that ended before any translation was collected, so a later msgstr no longer
  // reaches it.
  struct Case {
    const char* what;
    std::string text;
    const char* id;
    std::string translation;  // "<none>": no entry stored
  } cases[] = {
      {"unescaping", "#: u.s\nmsgid \"a\"\nmsgstr \"q\\\"b\\\\s\\n\\tx\\zy\"\n", "u.s", "q\"b\\s\r\n\txzy"},
      {"colon and capitals in the reference", "#: Unit:SName\nmsgid \"a\"\nmsgstr \"b\"\n", "unit.sname",
       "b"},
      {"reference is not unescaped", "#: u.s\\n\nmsgid \"a\"\nmsgstr \"b\"\n", "u.s\\n", "b"},
      {"empty translation is dropped", "#: u.s\nmsgid \"a\"\nmsgstr \"\"\n", "u.s", "<none>"},
      {"LF only", "#: u.s\nmsgid \"a\"\nmsgstr \"b\"\n", "u.s", "b"},
      {"CR only", "#: u.s\rmsgid \"a\"\rmsgstr \"b\"\r", "u.s", "b"},
      {"no final line end", "#: u.s\r\nmsgid \"a\"\r\nmsgstr \"b\"", "u.s", "b"},
      {"NUL ends a line and not the text", "#: u.s\0msgid \"a\"\0msgstr \"b\""s, "u.s", "b"},
      {"continuation after msgstr", "#: u.s\nmsgid \"a\"\nmsgstr \"b\"\n\"c\"\n", "u.s", "bc"},
      {"continuation of a quote alone", "#: u.s\nmsgid \"a\"\nmsgstr \"b\"\n\"\n", "u.s", "b"},
      {"plural form line closes the entry", "#: u.s\nmsgid \"a\"\nmsgstr[0] \"b\"\nmsgstr \"c\"\n", "u.s",
       "<none>"},
      {"unknown line before msgstr closes the entry", "#: u.s\nmsgid \"a\"\nxyz\nmsgstr \"b\"\n", "u.s",
       "<none>"},
      {"keyword without blank is unknown", "#: u.s\nmsgid \"a\"\nmsgstr\"b\"\n", "u.s", "<none>"},
      {"comments and previous texts",
       "#: u.s\n# note\n#| msgid \"old\"\n#. extracted\nmsgid \"a\"\nmsgstr \"b\"\n", "u.s", "b"},
      {"comment after msgstr starts the next entry",
       "#: u.s\nmsgid \"a\"\nmsgstr \"b\"\n# next\n\"stray\"\n#: u.t\nmsgid \"c\"\nmsgstr \"d\"\n", "u.s",
       "b"},
      {"later duplicate wins", "#: u.s\nmsgid \"a\"\nmsgstr \"b\"\n\n#: U.S\nmsgid \"a\"\nmsgstr \"c\"\n",
       "u.s", "c"},
      {"two msgstr lines: the second opens a new entry", "#: u.s\nmsgid \"a\"\nmsgstr \"b\"\nmsgstr \"c\"\n",
       "u.s", "b"},
  };
  for (const Case& c : cases) {
    TTranslationCatalog catalog = Read(c.text);
    EXPECT_EQ(TranslationOf(catalog, c.id), c.translation) << c.what;
  }
}

TEST(CatalogReader, MergedCatalogsKeepEachTranslation) {
  // The last entry of one catalog runs straight into the next one's header.
  std::string first = kHeader + Po("#: inifiles.serr\nmsgid \"Could not\"\nmsgstr \"Não foi possível\"\n");
  // Ends in a blank line, unlike the first catalog, so the joined text has both kinds of seam:
  // header after a blank line and header right after a msgstr.
  std::string second = kHeader + Po("#: ipconst.sa\nmsgid \"A\"\nmsgstr \"Á\"\n\n");
  std::string no_blank = Po("#: sysconst.szerodivide\nmsgid \"Z\"\nmsgstr \"Divisão\"\n");
  // The second catalog comes twice, which tests a repeated header and a repeated identifier in one
  // text.
  TTranslationCatalog catalog = Read(first + second + no_blank + second);
  EXPECT_EQ(TranslationOf(catalog, "inifiles.serr"), "Não foi possível");
  EXPECT_EQ(TranslationOf(catalog, "sysconst.szerodivide"), "Divisão");
  EXPECT_EQ(TranslationOf(catalog, "ipconst.sa"), "Á");
  EXPECT_EQ(catalog.Header.Translation, "Content-Type: text/plain; charset=UTF-8\r\nLanguage: pt_BR\r\n");
  // Three identifiers but four entries: both copies of ipconst.sa stay in the list, and a lookup
  // by identifier has to choose between them.
  EXPECT_EQ(catalog.Entries.size(), 4u);
}

TEST(CatalogReader, MalformedTextNeverFails) {
  // The header_source field counts only in rows where a header is expected. In the row with one
  // unterminated msgid the last character goes as if it were the closing quote, hence
  // "unterminate". A header with both texts empty is not recorded, and a reference line after
  // collected source text drops that text instead of making it a header.
  struct Case {
    std::string text;
    bool header;
    const char* header_source;
  } cases[] = {
      {"", false, ""},
      {"\r\n\r\n", false, ""},
      {"\"stray\"\n", true, "stray"},
      // A continuation before any keyword adds to the source text, and the
      // header takes the field being collected.
      {"\"lost\"\nmsgid \"x\"\n", true, "lostx"},
      {"\"lost\"\nmsgid \"x\"\n#: u.s\n", false, ""},
      {"msgid \"\"\nmsgstr \"\"\n", false, ""},
      {"\0\0\0"s, false, ""},
      {"msgid \"unterminated\n", true, "unterminate"},
      {"msgid \"unterminated\nmsgstr \"", false, ""},
  };
  for (const Case& c : cases) {
    TTranslationCatalog catalog = Read(c.text);
    EXPECT_TRUE(catalog.Entries.empty());
    EXPECT_EQ(catalog.HasHeader, c.header) << c.text;
    // Rows without a header give an empty header_source, so there is nothing to compare for them.
    if (c.header) {
      EXPECT_EQ(catalog.Header.SourceText, c.header_source);
    }
  }
  // Only the first header counts.
  TTranslationCatalog two = Read(Po("msgid \"\"\nmsgstr \"first\"\n\nmsgid \"\"\nmsgstr \"second\"\n"));
  // The second header is read without error and its text is discarded, which lets merged catalogs
  // keep the header they start with.
  EXPECT_EQ(two.Header.Translation, "first");
}

// Letters come back in upper case, one per conversion, with index, width, precision and the minus
// sign skipped; "%%" counts for nothing. Scanning stops at the first bad conversion. The bad
// position counts conversions from 1, with 0 for none: "%s %y %s" gives S, Y and 2, and the second
// %s is not reached. A lone % at the end has no letter to store, so "%s and %" gives one letter
// but position 2.
TEST(FormatCheck, ExtractFormatLetters) {
  struct Case {
    const char* text;
    std::vector<std::string> letters;
    std::size_t bad;
  } cases[] = {
      {"no conversions", {}, 0},
      {"%s", {"S"}, 0},
      {"%0:s %1:d", {"S", "D"}, 0},
      {"%3.3d|%.2f|%-10s", {"D", "F", "S"}, 0},
      {"100%%", {}, 0},
      {"% s", {" "}, 1},
      {"%s %y %s", {"S", "Y"}, 2},
      {"%s and %", {"S"}, 2},
      {"%", {}, 1},
      {"%9", {"9"}, 1},  // a digit is skipped only when more follows
      {"%é %s", {"é"}, 1},
      {"%x %p %m %n %u %g %e", {"X", "P", "M", "N", "U", "G", "E"}, 0},
  };
  for (const Case& c : cases) {
    // The letters are strings and not single chars because a bad one may take several bytes, as é
    // does in UTF-8.
    FormatLetters got = ExtractFormatLetters(c.text);
    EXPECT_EQ(got.Letters, c.letters) << c.text;
    EXPECT_EQ(got.BadPosition, c.bad) << c.text;
  }
}

// What is compared is the sequence of letters, so "%d of %s" against "%s de %d" fails although
// both use the same set. An argument index is not looked at: "%s" and "%0:s" both give S.
TEST(FormatCheck, FormatArgumentsMatch) {
  struct Case {
    const char* source;
    const char* translation;
    bool match;
  } cases[] = {
      {"Unable to open file \"%s\"", "Não é possível abrir o arquivo \"%s\"", true},
      {"Complete", "Concluído (100%%)", true},
      {"%s%sPress OK.%sPress Abort.", "%s%sPressione OK.%sPressione Abortar.", true},
      {"%d of %s", "%s de %d", false},
      {"Unterminated comment at %s", "Comentário não terminado em % s", false},
      {"%s", "", false},
      {"%s", "%0:s", true},
      {"%s", "%S", true},
      {"% s", "% s", true},  // byte-equal texts always match
      // A bad letter last in the source is ignored, and the translation cut
      // to the letters that remain.
      {"%s %y", "%s %d", true},
      {"%s %y", "%d", false},
      // A trailing bad letter of the translation just after the source's
      // letters is ignored.
      {"%s", "%s %y", true},
      {"%s", "%s % %d", true},
      {"%s", "%d %y", false},
      {"%s%", "%s", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatArgumentsMatch(c.source, c.translation), c.match) << c.source << " / " << c.translation;
}

TEST(FormatCheck, FlagsMismatchedEntriesOnce) {
  // Each entry starts from another state of its flags: a mismatch not yet marked, one already
  // marked, a mark that is out of date, a mark on a text without conversions, and a fuzzy mark set
  // by someone else.
  TTranslationCatalog catalog =
      Read(Po("#: u.bad\n#, c-format\nmsgid \"%s\"\nmsgstr \"% s\"\n\n"
              "#: u.already\n#, fuzzy, badformat\nmsgid \"%s\"\nmsgstr \"%d\"\n\n"
              "#: u.fixed\n#, badformat, c-format\nmsgid \"%s\"\nmsgstr \"%s!\"\n\n"
              "#: u.plain\n#, badformat\nmsgid \"a\"\nmsgstr \"b\"\n\n"
              "#: u.keep\n#, fuzzy\nmsgid \"a\"\nmsgstr \"b\"\n"));
  CheckFormatArguments(catalog);
  // The second pass must change nothing; if it added its flags again, u.bad would end with fuzzy
  // and badformat twice.
  CheckFormatArguments(catalog);
  EXPECT_EQ(catalog.Find("u.bad")->Flags, "c-format, fuzzy, badformat");
  EXPECT_EQ(catalog.Find("u.already")->Flags, "fuzzy, badformat");
  // Only badformat is taken away once the texts agree, and the separator goes with it. The other
  // flags keep their order.
  EXPECT_EQ(catalog.Find("u.fixed")->Flags, "c-format");
  EXPECT_EQ(catalog.Find("u.plain")->Flags, "");
  // A fuzzy mark without badformat did not come from this check and has to survive it.
  EXPECT_EQ(catalog.Find("u.keep")->Flags, "fuzzy");
}

// One trailing CR LF is cut from a translation, so "b\r\n\r\n" keeps one pair, but a translation
// that is nothing else stays whole. From a default text a single trailing CR or LF is cut:
// "line\n\r" becomes "line\n", and "\r" becomes empty. Flags and names are compared without regard
// to case.
TEST(Lookup, TranslationFlagsAndTrailingLineEnd) {
  TTranslationCatalog catalog =
      Read(Po("#: u.plain\nmsgid \"a\"\nmsgstr \"b\"\n\n"
              "#: u.crlf\nmsgid \"a\"\nmsgstr \"b\\n\"\n\n"
              "#: u.twocrlf\nmsgid \"a\"\nmsgstr \"b\\n\\n\"\n\n"
              "#: u.onlycrlf\nmsgid \"a\"\nmsgstr \"\\n\"\n\n"
              "#: u.fuzzy\n#, Fuzzy\nmsgid \"a\"\nmsgstr \"b\"\n\n"
              "#: u.bad\n#, BADFORMAT\nmsgid \"a\"\nmsgstr \"b\"\n\n"
              "#: u.other\n#, c-format\nmsgid \"a\"\nmsgstr \"b\"\n"));
  struct Case {
    const char* name;
    const char* default_text;
    std::string expected;
  } cases[] = {
      {"u.plain", "def", "b"},
      {"U.Plain", "def", "b"},
      {"u.crlf", "def", "b"},
      {"u.twocrlf", "def", "b\r\n"},
      {"u.onlycrlf", "def", "\r\n"},
      {"u.fuzzy", "def", "def"},
      {"u.bad", "def", "def"},
      {"u.other", "def", "b"},
      {"u.missing", "line\r", "line"},
      {"u.missing", "line\n", "line"},
      {"u.missing", "line\n\r", "line\n"},
      {"u.missing", "\r", ""},
      {"u.missing", "x\r\r", "x\r"},
      {"u.missing", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LookUpTranslation(catalog, c.name, c.default_text), c.expected)
        << c.name << " " << c.default_text;
}

// Puts the real tables back after each test that applies a catalog.
class Apply : public testing::Test {
 protected:
  // Runs even when a test stops early on a fatal assertion. The hook must go as well as the texts,
  // since it may hold a reference to a local of the test that set it.
  void TearDown() override {
    ResetNamedTexts();
    SetCatalogDiagnosticHook(nullptr);
  }
};

TEST_F(Apply, ByIdentifierOnlyAndTwiceTheSame) {
  TTranslationCatalog catalog =
      Read(kHeader + Po("#: lclstrconsts.rsmbyes\nmsgid \"&Yes\"\nmsgstr \"&Sim\"\n\n"
                        // Same source text as rsmbno, other identifier.
                        "#: lclstrconsts.rsmbnope\nmsgid \"&No\"\nmsgstr \"&Não\"\n\n"
                        // The command-line tool's texts are in the walk too.
                        "#: zreplacecli.ssimnao\nmsgid \" [s/N] \"\nmsgstr \" [y/N] \"\n"));
  // Same order as in real use: flags are settled first, then the catalog is applied. These texts
  // have no conversions, so nothing gets flagged here.
  CheckFormatArguments(catalog);
  ApplyCatalog(catalog);
  ApplyCatalog(catalog);
  EXPECT_EQ(lclstrconsts::rsmbyes.CurrentText, "&Sim");
  // Neither the equal source text nor the longer identifier rsmbnope, which begins with this one,
  // may lead to a match.
  EXPECT_EQ(lclstrconsts::rsmbno.CurrentText, "&No");
  EXPECT_EQ(zreplacecli::ssimnao.CurrentText, " [y/N] ");
  // The catalog has no entry for this text, so it must keep its own wording, including the bare CR
  // line ends inside it.
  EXPECT_EQ(umain::ssobre.CurrentText,
            "Zentavolo Replace 1.1\r\rZentavolo Informática\rwww.zentavolo.com.br\r"
            "contato@zentavolo.com.br\r\rTodos os direitos reservados.");
}

TEST_F(Apply, EmptyResultLeavesTheTextAlone) {
  // With an empty catalog the lookup falls back to the default "\n", loses that one line end and
  // yields an empty string. The current text is set to something unlike both, so a setter call
  // would show.
  TNamedText empty{"u.empty", "\n"};
  empty.CurrentText = "kept";
  TNamedText* texts[] = {&empty};
  const TNamedTextTable tables[] = {{"u", texts}};
  ApplyCatalog(TTranslationCatalog{}, tables, [](TNamedText& t, std::string&& v) { t.CurrentText = v; });
  EXPECT_EQ(empty.CurrentText, "kept");
}

TEST_F(Apply, ErrorDuringTheWalkIsCaughtAndLogged) {
  std::vector<std::string> log;
  // The hook gets views, so the strings are copied into the log during the call. The log is
  // declared before the hook that refers to it.
  SetCatalogDiagnosticHook([&log](std::string_view title, std::string_view message) {
    log.emplace_back(title);
    log.emplace_back(message);
  });
  TTranslationCatalog catalog =
      Read(Po("#: u.a\nmsgid \"A\"\nmsgstr \"a1\"\n\n#: u.b\nmsgid \"B\"\nmsgstr \"b1\"\n\n"
              "#: u.c\nmsgid \"C\"\nmsgstr \"c1\"\n"));
  TNamedText a{"u.a", "A"}, b{"u.b", "B"}, c{"u.c", "C"};
  TNamedText* texts[] = {&a, &b, &c};
  const TNamedTextTable tables[] = {{"u", texts}};
  // The setter is passed in, which lets the test fail at a chosen text. The error at b ends the
  // whole walk: a keeps its new text, b and c still hold their defaults, and nothing is rolled
  // back.
  ApplyCatalog(catalog, tables, [](TNamedText& text, std::string&& value) {
    if (text.DefaultText == "B") throw std::runtime_error("falhou");
    text.CurrentText = value;
  });
  EXPECT_EQ(a.CurrentText, "a1");
  EXPECT_EQ(b.CurrentText, "B");
  EXPECT_EQ(c.CurrentText, "C");
  EXPECT_EQ(log, (std::vector<std::string>{"Exception while translating:", "falhou"}));

  // Without a hook the report is discarded, and a failing hook does not escape.
  SetCatalogDiagnosticHook([](std::string_view, std::string_view) { throw std::runtime_error("log"); });
  // Throws an int, so a handler for std::exception alone would let it through. The hook then
  // throws too, and neither may reach the caller.
  EXPECT_NO_THROW(ApplyCatalog(catalog, tables, [](TNamedText&, std::string&&) { throw 1; }));
}

// A name qualifies when it is EXTRANSLATION in either case, alone or followed by an underscore; a
// longer word such as EXTRANSLATIONS or a prefix before it rules it out.
TEST(CollectCatalogName, QualifyingNames) {
  struct Case {
    const char* name;
    bool qualifies;
  } cases[] = {
      {"EXTRANSLATION_LCLSTRCONSTS", true},
      {"extranslation_sysconst", true},
      {"ExTranslation_Mixed", true},
      {"EXTRANSLATION", true},
      {"EXTRANSLATION_", true},
      {"EXTRANSLATIONS_X", false},
      {"EXTRANSLATIONX", false},
      {"BTN_EXTRANSLATION_OK", false},
      {"_EXTRANSLATION_X", false},
      {"BTN_OK", false},
      {"TFRMMAIN", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names{"FIRST"};
    // The result is true for names that do not qualify as well: skipping a name must not look like
    // a request to stop. FIRST shows that names are appended, and a stored name keeps its
    // spelling.
    EXPECT_TRUE(CollectCatalogName(c.name, names));
    std::vector<std::string> expected{"FIRST"};
    if (c.qualifies) expected.emplace_back(c.name);
    EXPECT_EQ(names, expected) << c.name;
  }
}

}  // namespace
