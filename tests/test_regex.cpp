// The regular expressions: their syntax and leftmost-first matches (each
// case checked with Python's re, which tests/extra/regex_reference.py does
// at random), what they refuse and where, letter case, the replacement, and
// the feeding in pieces with its promise of what may be passed on.
#include <gtest/gtest.h>

#include <string>

#include "catalogs/erro.h"
#include "engine/regex/regex.h"

namespace {

// Each match as [whole,group1,...], "~" for a group that took no part.
std::string Casamentos(const std::string& padrao, bool ignorarCaixa, const std::string& linha) {
  const TRegex regex(padrao, ignorarCaixa);
  std::string r;
  for (const TOcorrenciaRegex& o : BuscarTodas(regex, linha)) {
    r += "[";
    r += linha.substr(o.inicio, o.fim - o.inicio);
    for (std::size_t g = 2; g < o.grupos.size(); g += 2) {
      r += ",";
      r += o.grupos[g] == kSemPosicao ? "~" : linha.substr(o.grupos[g], o.grupos[g + 1] - o.grupos[g]);
    }
    r += "]";
  }
  return r;
}

std::string Erro(const std::string& padrao) {
  try {
    TRegex regex(padrao, false);
  } catch (const TErro& e) {
    return e.Mensagem();
  }
  return "aceito";
}

struct TCaso {
  const char* padrao;
  bool ignorarCaixa;
  const char* linha;
  const char* esperado;
};

// Expected results as Python's re.finditer gives them (\x{...} and
// (?<name>...) written as Python spells them).
const TCaso kCasos[] = {
    {"a", false, "banana", "[a][a][a]"},
    {"an", false, "banana", "[an][an]"},
    {"a.a", false, "banana", "[ana]"},
    {"(a)(n)?", false, "banana", "[an,a,n][an,a,n][a,a,~]"},
    {"(?:an)+", false, "banana", "[anan]"},
    {"a|an", false, "banana", "[a][a][a]"},
    {"an|a", false, "banana", "[an][an][a]"},
    {"x*", false, "abxd", "[][][x][][]"},
    {"a*", false, "baaa", "[][aaa][]"},
    {"a*?", false, "aa", "[][a][][a][]"},
    {"a+?", false, "aaa", "[a][a][a]"},
    {"a??b", false, "ab", "[ab]"},
    {"a{2}", false, "aaaaa", "[aa][aa]"},
    {"a{2,}", false, "aaaaa", "[aaaaa]"},
    {"a{,2}", false, "aaa", "[aa][a][]"},
    {"a{1,2}?", false, "aaa", "[a][a][a]"},
    {"a{2,3}", false, "aaaaaaa", "[aaa][aaa]"},
    {"a{", false, "a{", "[a{]"},
    {"a{x}", false, "a{x}", "[a{x}]"},
    {"^a", false, "aaa", "[a]"},
    {"a$", false, "aaa", "[a]"},
    {"^$", false, "", "[]"},
    {"^", false, "ab", "[]"},
    {"$", false, "ab", "[]"},
    {"\\bw", false, "w ww aw", "[w][w]"},
    {"\\Bw", false, "w ww aw", "[w][w]"},
    {"\\w+", false, "ação, 12 µ_x", "[ação][12][µ_x]"},
    {"\\W+", false, "ação, 12 µ_x", "[, ][ ]"},
    {"\\d+", false, "a1٣2b", "[1٣2]"},
    {"\\D", false, "1a2", "[a]"},
    {"\\s+", false, "a  b　c", "[  ][　]"},
    {"\\S+", false, "a  b　c", "[a][b][c]"},
    {"[a-c]+", false, "abcdcba", "[abc][cba]"},
    {"[^a-c]+", false, "abcdcba", "[d]"},
    {"[]a]+", false, "a]b", "[a]]"},
    {"[a-]+", false, "a-b", "[a-]"},
    {"[\\d\\s]+", false, "a1 2b", "[1 2]"},
    {"[^\\W\\d]+", false, "ab1c_", "[ab][c_]"},
    {"[\\]\\\\]+", false, "a]\\b", "[]\\]"},
    {"\\.\\*\\+\\?\\(\\)\\[\\{\\|\\^\\$", false, "x.*+?()[{|^$", "[.*+?()[{|^$]"},
    {"\\x41\\u00e7\\x{1F600}", false, "Aç😀", "[Aç😀]"},
    {"\\t", false, "a\tb", "[\t]"},
    {"(?P<x>a)(?<y>b)", false, "abab", "[ab,a,b][ab,a,b]"},
    {"(a|ab)(c|bcd)(d*)", false, "abcd", "[abcd,a,bcd,]"},
    {"(a*)+b", false, "b", "[b,]"},
    {"(a|b)*", false, "abab", "[abab,b][,~]"},
    {"(?:a|)*?b", false, "aab", "[aab]"},
    {"()", false, "ab", "[,][,][,]"},
    {"|a", false, "a", "[][a][]"},
    {"a|", false, "ba", "[][a][]"},
    {"ÇA", true, "ça Ça çA", "[ça][Ça][çA]"},
    {"[a-c]+", true, "ABCabcD", "[ABCabc]"},
    {"[^a]", true, "aAb", "[b]"},
    {"É", true, "é É e", "[é][É]"},
    {"\\w+", true, "Ação", "[Ação]"},
};

TEST(Regex, CasosComoPython) {
  for (const TCaso& c : kCasos) {
    EXPECT_EQ(Casamentos(c.padrao, c.ignorarCaixa, c.linha), c.esperado)
        << "pattern " << c.padrao << " on \"" << c.linha << "\"";
  }
}

// Where a loop's body can match empty, one thread per program position
// cannot follow an empty last iteration through instructions the same step
// has already visited: the group keeps the last iteration that took
// characters, where Python's gives the empty one. The match is the same.
TEST(Regex, GrupoDeLacoQuePodeSerVazio) {
  EXPECT_EQ(Casamentos("(a*)*b", false, "aab"), "[aab,aa]");  // Python: [aab,]
  EXPECT_EQ(Casamentos("(a|)+", false, "aa"), "[aa,a][,]");   // Python: [aa,][,]
  EXPECT_EQ(Casamentos("(a*)+b", false, "b"), "[b,]");
}

TEST(Regex, PadroesRecusadosComMotivoEPosicao) {
  const std::pair<const char*, const char*> casos[] = {
      {"(ab", "parêntese sem par (posição 1)"},
      {"ab)", "parêntese sem par (posição 3)"},
      {"é(", "parêntese sem par (posição 2)"},
      {"a{2,1}", "intervalo invertido (posição 2)"},
      {"[z-a]", "intervalo invertido (posição 2)"},
      {"[a-\\d]", "intervalo inválido (posição 2)"},
      {"(?=x)", "look-around não é suportado (posição 1)"},
      {"a(?<!b)", "look-around não é suportado (posição 2)"},
      {"\\1", "referência a grupo não é suportada (posição 1)"},
      {"(?<x>a)\\k<x>", "referência a grupo não é suportada (posição 8)"},
      {"(?P<x>a)(?P=x)", "referência a grupo não é suportada (posição 9)"},
      {"*a", "nada a repetir (posição 1)"},
      {"a|+", "nada a repetir (posição 3)"},
      {"{2}", "nada a repetir (posição 1)"},
      {"^*", "nada a repetir (posição 2)"},
      {"a**", "repetição repetida (posição 3)"},
      {"a*?+", "repetição repetida (posição 4)"},
      {"a{2}{3}", "repetição repetida (posição 5)"},
      {"a{1001}", "repetição acima de 1000 (posição 2)"},
      {"(?:a{1000}){1000}", "expressão grande demais (posição 1)"},
      {"[abc", "classe de caracteres sem fim (posição 1)"},
      {"ab\\", "escape incompleto (posição 3)"},
      {"\\q", "escape desconhecido (posição 1)"},
      {"\\xZZ", "código de caractere inválido (posição 1)"},
      {"\\x{110000}", "código de caractere inválido (posição 1)"},
      {"(?<1a>x)", "nome de grupo inválido (posição 4)"},
      {"(?<a>x)(?<a>y)", "nome de grupo repetido (posição 11)"},
      {"(?i)a", "construção de grupo desconhecida (posição 1)"},
      {"a\xff", "texto que não é UTF-8 (posição 2)"},
  };
  for (const auto& [padrao, motivo] : casos) {
    EXPECT_EQ(Erro(padrao), std::string("Expressão regular inválida: ") + motivo) << padrao;
  }
  EXPECT_EQ(Erro("a{1000}b{0,1000}"), "aceito");
}

// Case is ignored as the literal search ignores it: both sides upper-cased
// by the program's own table, sharp s becoming "SS", and never a match
// edge between those two letters.
TEST(Regex, CaixaComoNaBuscaLiteral) {
  EXPECT_EQ(Casamentos("ss", true, "Straße STRASSE"), "[ß][SS]");
  EXPECT_EQ(Casamentos("ß", true, "Straße STRASSE"), "[ß][SS]");
  EXPECT_EQ(Casamentos("[ß]+", true, "ßss"), "[ßss]");
  EXPECT_EQ(Casamentos("s", true, "ß"), "");
  EXPECT_EQ(Casamentos("(s)(s)", true, "ß"), "");
  EXPECT_EQ(Casamentos("a.e", true, "aße"), "");
  EXPECT_EQ(Casamentos("a..e", true, "aße"), "[aße]");
  EXPECT_EQ(Casamentos("\\w+", true, "Straße!"), "[Straße]");
  EXPECT_EQ(Casamentos("[^ß]", true, "ßs"), "[s]");
  // One-to-one letters of other scripts, and a letter whose capital is in
  // another byte length (ſ, long s, is S).
  EXPECT_EQ(Casamentos("ΣΟΦΊΑ", true, "σοφία"), "[σοφία]");
  EXPECT_EQ(Casamentos("ДОМ", true, "дом"), "[дом]");
  EXPECT_EQ(Casamentos("s+", true, "ſS"), "[ſS]");
  EXPECT_EQ(Casamentos("a", false, "A"), "");
}

TEST(Regex, Substituicao) {
  const TRegex regex("(?<nome>\\w+)@(\\w+)", false);
  auto subst = [&](const char* modelo, const char* linha) {
    return SubstituirLinha(regex, TModeloSubstituicao(modelo, regex), linha);
  };
  EXPECT_EQ(subst("$2 de ${nome} ($0) $$1 ${2}0", "x ana@casa y"), "x casa de ana (ana@casa) $1 casa0 y");
  EXPECT_EQ(subst("", "a@b c@d"), " ");
  const TRegex opcional("(a)|b", false);
  EXPECT_EQ(SubstituirLinha(opcional, TModeloSubstituicao("<$1>", opcional), "abc"), "<a><>c");
  std::size_t n = 0;
  EXPECT_EQ(SubstituirLinha(TRegex("x*", false), TModeloSubstituicao("-", TRegex("x*", false)), "abxd", &n),
            "-a-b--d-");
  EXPECT_EQ(n, 5u);

  const std::pair<const char*, const char*> erros[] = {
      {"a$", "$ sem grupo (use $$ para um cifrão) (posição 2)"},
      {"é$x", "$ sem grupo (use $$ para um cifrão) (posição 2)"},
      {"$3", "grupo inexistente (posição 1)"},
      {"$10", "grupo inexistente (posição 1)"},
      {"${outro}", "grupo inexistente (posição 1)"},
      {"${nome", "chave sem fim (posição 1)"},
  };
  for (const auto& [modelo, motivo] : erros) {
    try {
      TModeloSubstituicao m(modelo, regex);
      ADD_FAILURE() << modelo << " accepted";
    } catch (const TErro& e) {
      EXPECT_EQ(e.Mensagem(), std::string("Substituição inválida: ") + motivo) << modelo;
    }
  }
}

// Offsets are the caller's: here two bytes per character, as UTF-16 has.
std::vector<TCaractere> Utf16(const std::u32string& s, std::uint64_t base = 0) {
  std::vector<TCaractere> r;
  for (char32_t c : s) r.push_back({c, base + 2 * r.size()});
  return r;
}

TEST(Regex, PedacosESeguro) {
  const TRegex regex("ab*c|a", false);
  TBuscaRegex busca(regex);
  TOcorrenciaRegex o;
  // "a" has matched, but "ab*c" is preferred and still alive: nothing from
  // the "a" on may be passed on yet, however long the b's run.
  const auto texto = Utf16(U"xabbbbd");
  busca.Alimentar(std::span(texto).first(6));
  EXPECT_FALSE(busca.Proxima(o));
  EXPECT_EQ(busca.Seguro(), 2u);
  busca.Alimentar(std::span(texto).subspan(6));
  ASSERT_TRUE(busca.Proxima(o));
  EXPECT_EQ(o.inicio, 2u);
  EXPECT_EQ(o.fim, 4u);
  EXPECT_FALSE(busca.Proxima(o));
  EXPECT_EQ(busca.Seguro(), 12u);  // the last character waits for the next
  busca.Terminar(14);
  EXPECT_EQ(busca.Seguro(), 14u);

  // The next line starts afresh: ^ at its start, offsets as given.
  const TRegex inicio("^a+", false);
  TBuscaRegex b2(inicio);
  for (int linha = 0; linha < 2; ++linha) {
    const auto t = Utf16(U"aab", 100 * linha);
    for (const TCaractere& c : t) b2.Alimentar(std::span(&c, 1));
    b2.Terminar(100 * linha + 6);
    ASSERT_TRUE(b2.Proxima(o));
    EXPECT_EQ(o.inicio, 100u * linha);
    EXPECT_EQ(o.fim, 100u * linha + 4);
    EXPECT_FALSE(b2.Proxima(o));
  }
}

// Patterns that take a backtracking search exponential or quadratic time
// end here after one pass; their speed is measured in bench_regex.
TEST(Regex, PadroesPatologicosTerminam) {
  const std::string as(20000, 'a');
  EXPECT_EQ(BuscarTodas(TRegex("(a*)*b", false), as).size(), 0u);
  EXPECT_EQ(BuscarTodas(TRegex("(x+x+)+y", false), std::string(20000, 'x')).size(), 0u);
  EXPECT_EQ(BuscarTodas(TRegex("(a|aa)+c", false), as).size(), 0u);
  EXPECT_EQ(BuscarTodas(TRegex("(a|aa)+$", false), as).size(), 1u);
}

}  // namespace
