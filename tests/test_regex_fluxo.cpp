// --regex through the streaming rewrite, in each encoding the tool reads:
// the same cases, written in UTF-8, Windows-1252, UTF-16 LE and a
// double-byte code page, cut into pieces of several sizes, must come out
// as the expected text in that same encoding.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogs/erro.h"
#include "engine/execucao/codificacao_arquivo.h"
#include "engine/texto/reescrita_codificada.h"

namespace {

// Runs regex replacements through TReescritaCodificada in four encodings and compares the output
// byte for byte. Each case is written once in UTF-8; the encoders turn both its input and its
// expected text into the encoding under test, and Conferir prepares one rewrite per encoding and
// runs it again for each piece size. Output is gathered in memory, so these tests touch no file.
// The last tests cover what happens before any text flows: what the constructor and Preparar
// refuse, and what RegexDispensaExame answers.
class TColetor final : public TGravador {
 public:
  bool Gravar(std::string_view b) override {
    bytes += b;
    return true;
  }
  std::string bytes;
};

// A double-byte code page laid out as 932 lays it: 95 5C is 表, whose
// second byte is a backslash on its own.
const TCodigoLegado& Duplo() {
  // Built on first use and kept until the program ends, because the table of encodings holds a
  // pointer to it.
  static const TCodigoLegado legado = [] {
    TPaginaCodigo p;
    p.nome = "cp932";
    for (unsigned b = 0; b < 256; ++b) p.caracteres[b] = b < 0x80 ? b : kSemCaractere;
    p.caracteres[0xB1] = 0xFF71;  // ｱ
    TDuplos duplos;
    // 0xB1 stays outside the lead range, so it is a character on its own, while 0x5C is allowed as
    // a second byte.
    for (unsigned b = 0x81; b <= 0x9F; ++b) duplos.lider[b] = true;
    for (unsigned b = 0x40; b <= 0xFC; ++b) duplos.segundo[b] = b != 0x7F;
    p.duplos = duplos;
    // Pairs are indexed by lead * 256 + second, so 95 5C sits at 0x955C. Those not set below
    // remain without a character.
    p.pares.assign(256 * 256, kSemCaractere);
    p.pares[0x95 * 256 + 0x5C] = U'\u8868';  // 表
    p.pares[0x82 * 256 + 0xA0] = U'\u3042';  // あ
    return TCodigoLegado(p);
  }();
  return legado;
}

// Spells the bytes out by hand instead of using the table in Duplo, so a mistake in the converter
// cannot hide in the expected text. Any other character gives no value, as the ç of "ação" does.
std::optional<std::string> EmDuplo(const std::string& utf8) {
  std::u32string cs;
  if (!DecodificarUtf8(utf8, cs)) return std::nullopt;
  std::string r;
  for (char32_t c : cs) {
    if (c < 0x80)
      r += static_cast<char>(c);
    else if (c == 0xFF71)
      r += '\xB1';
    else if (c == 0x8868)
      r += "\x95\x5C";
    else if (c == 0x3042)
      r += "\x82\xA0";
    else
      return std::nullopt;
  }
  return r;
}

std::optional<std::string> EmUtf16(const std::string& utf8) {
  std::u32string cs;
  if (!DecodificarUtf8(utf8, cs)) return std::nullopt;
  std::string r;
  // Low byte first: U+3042 becomes 42 30.
  auto unidade = [&](char32_t u) {
    r += static_cast<char>(u & 0xFF);
    r += static_cast<char>(u >> 8);
  };
  for (char32_t c : cs) {
    // Beyond 0xFFFF a character takes two units: U+1F600 leaves 0xF600, which gives D83D and DE00.
    if (c >= 0x10000) {
      unidade(0xD800 + ((c - 0x10000) >> 10));
      unidade(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unidade(c);
    }
  }
  return r;
}

struct TCodificacaoTeste {
  const char* nome;
  TCodificacao codificacao;
  // Set for UTF-8 and UTF-16 too, since Preparar takes a code page whatever the encoding.
  const TCodigoLegado* legado;
  std::function<std::optional<std::string>(const std::string&)> codificar;
};

std::vector<TCodificacaoTeste> Codificacoes() {
  const TCodigoLegado& cp1252 = CodigoLegado(TPedidoCodificacao::Cp1252);
  return {
      {"UTF-8", TCodificacao::Utf8, &cp1252, [](const std::string& s) { return std::optional(s); }},
      {"Windows-1252", TCodificacao::Legada, &cp1252,
       [&cp1252](const std::string& s) -> std::optional<std::string> {
         std::string r;
         if (!cp1252.Converter(s, r)) return std::nullopt;
         return r;
       }},
      {"UTF-16 LE", TCodificacao::Utf16Le, &cp1252, EmUtf16},
      {"cp932", TCodificacao::Legada, &Duplo(), EmDuplo},
  };
}

// Reuses the same prepared rewrite, so a run also shows that Comecar leaves nothing over from the
// one before. The piece size must not be zero, or the loop would not advance. Five bytes in pieces
// of 2 go in as 2, 2 and 1; an empty text goes straight from Comecar to Terminar.
std::string Reescrever(TReescritaCodificada& fluxo, std::string_view texto, std::size_t pedaco) {
  TColetor saida;
  fluxo.Comecar(saida);
  for (std::size_t i = 0; i < texto.size(); i += pedaco) fluxo.Processar(texto.substr(i, pedaco));
  fluxo.Terminar();
  return saida.bytes;
}

struct TCaso {
  const char* nome;
  std::string texto, padrao, substituir, esperado;
  bool caixa = false;  // --case-sensitive
};

void Conferir(const TCaso& c, const std::vector<std::size_t>& pedacos) {
  for (const TCodificacaoTeste& cod : Codificacoes()) {
    const auto texto = cod.codificar(c.texto), esperado = cod.codificar(c.esperado);
    if (!texto || !esperado) continue;  // characters this encoding lacks
    TOpcoesSubstituicao opcoes;
    opcoes.SubstituirTodas = true;
    opcoes.IgnorarCaixa = !c.caixa;
    opcoes.Regex = true;
    TReescritaCodificada fluxo(c.padrao, c.substituir, opcoes);
    // A failed assertion leaves only this function, so the caller still goes on to the next case.
    ASSERT_TRUE(fluxo.Preparar(cod.codificacao, 0, *cod.legado, false)) << c.nome << " " << cod.nome;
    for (std::size_t pedaco : pedacos) {
      EXPECT_EQ(Reescrever(fluxo, *texto, pedaco), *esperado)
          << c.nome << " in " << cod.nome << ", pieces of " << pedaco;
    }
  }
}

TEST(RegexFluxo, CasosEmCadaCodificacao) {
  // Every line comes out ending in CR LF, even a last one that had no break, but an empty text
  // stays empty. In "abxd", x* matches empty before a and b, then x itself, then empty before d
  // and at the end: hence two dashes in a row.
  const std::vector<TCaso> casos = {
      {"groups", "old_foo old_bar\nx old_\n", "old_(\\w+)", "new_$1", "new_foo new_bar\r\nx old_\r\n"},
      {"named groups", "x=1, y=22\n", "(?<k>\\w)=(?P<v>\\d+)", "${v}:${k}$$", "1:x$, 22:y$\r\n"},
      {"^ and $ at each line's ends", "ab\nab ab\nb\n", "^ab|ab$|^b", "X", "X\r\nX X\r\nX\r\n"},
      {"empty matches, as re.sub", "abxd\n", "x*", "-", "-a-b--d-\r\n"},
      {"^$ on empty lines", "\n\nx\n", "^$", "E", "E\r\nE\r\nx\r\n"},
      {"no match across a break", "a\nb\na \nb\n", "a\\s*b|a\\s+", "X", "a\r\nb\r\nX\r\nb\r\n"},
      {"$ before a CR LF", "ab\r\ncd", "\\w$", "!", "a!\r\nc!\r\n"},
      {". is one character", "ação\n", "a.ã", "<$0>", "<açã>o\r\n"},
      {"case ignored beyond ASCII", "AÇÃO ação Ação\n", "ação", "x", "x x x\r\n"},
      {"case kept", "AÇÃO ação\n", "ação", "x", "AÇÃO x\r\n", true},
      {"ß folds to SS", "Straße STRASSE\n", "strasse", "x", "x x\r\n"},
      {"\\b after a letter beyond ASCII", "çab ab _ab\n", "\\bab", "X", "çab X _ab\r\n"},
      {"a group's own bytes", "[ação] [表]\n", "\\[(.+?)\\]", "($1)", "(ação) (表)\r\n"},
      {"second byte of a pair is no backslash", "表a\\\n", "\\\\", "/", "表a/\r\n"},
      {"a pair is one character", "表aｱあ\n", "^.a(.)", "<$1>", "<ｱ>あ\r\n"},
      {"^ only at each line's start", "aaa\naa\n", "^a", "b", "baa\r\nba\r\n"},
      {"nothing found", "abc\n", "x+", "y", "abc\r\n"},
      {"empty text", "", "^", "x", ""},
      // Patterns without alternatives or repetitions are matched at each
      // literal start without the machine, but where it must take over.
      {"straight: fails mid-way and at the line's end", "alpha alps alph\nxalpha\n", "alph(a)", "omeg$1",
       "omega alps alph\r\nxomega\r\n", true},
      {"straight: a class and any", "id7x id x id8\n", "id(\\d).", "<$1>", "<7> id x id8\r\n", true},
      {"straight: $", "ab\nabc ab\n", "ab$", "X", "X\r\nabc X\r\n"},
      {"straight: ß ignoring case", "abß ABSS abs abſs\n", "ab(ss)", "<$1>", "<ß> <SS> abs <ſs>\r\n"},
      {"straight: a stray byte is a character", "ab\xFF ab\n", "ab.", "X", "X ab\r\n", true},
  };
  // Pieces of 1 and 3 bytes cut through double-byte characters and UTF-16 units; 4096 takes each
  // of these texts whole.
  for (const TCaso& c : casos) Conferir(c, {1, 2, 3, 7, 4096});
}

// A line far longer than the rewrite's buffers, in pieces as a file's
// blocks come: a match near its end, one spanning a long run, and one with
// no literal start to look for.
TEST(RegexFluxo, LinhaMaiorQueOsBuffers) {
  const std::string antes(700000, 'z'), depois(300000, 'z');
  const std::string linha = antes + "needle42" + depois + "\n";
  // z+n swallows all 700000 leading letters and the n. The last pattern takes one z after the
  // digits, so the expected tail is one shorter.
  const std::vector<TCaso> casos = {
      {"prefix", linha, "needle(\\d+)", "[$1]", antes + "[42]" + depois + "\r\n"},
      {"a long run", linha, "z+n", "N", "Needle42" + depois + "\r\n"},
      {"no prefix", linha, "(\\d+)z", "<$1>", antes + "needle<42>" + depois.substr(1) + "\r\n"},
  };
  // The largest piece holds the whole line at one byte a character, but in UTF-16 the line doubles
  // and needs two.
  for (const TCaso& c : casos) Conferir(c, {1000, 256 * 1024, 1 << 20});
}

TEST(RegexFluxo, SubstituicaoQueACodificacaoNaoComporta) {
  TOpcoesSubstituicao opcoes;
  opcoes.SubstituirTodas = true;
  opcoes.Regex = true;
  const TCodigoLegado& cp1252 = CodigoLegado(TPedidoCodificacao::Cp1252);
  // A pattern character the code page lacks just never matches there.
  TReescritaCodificada seta("a|→", "→", opcoes), letra("→|a", "é$0", opcoes);
  // The arrow in the replacement has no byte in Windows-1252, so Preparar refuses; the same object
  // can still be prepared for another encoding.
  EXPECT_FALSE(seta.Preparar(TCodificacao::Legada, 0, cp1252, false));
  EXPECT_TRUE(seta.Preparar(TCodificacao::Utf8, 0, cp1252, false));
  EXPECT_TRUE(seta.Preparar(TCodificacao::Utf16Le, 0, cp1252, false));
  ASSERT_TRUE(letra.Preparar(TCodificacao::Legada, 0, cp1252, false));
  // The literal is split because the a and b after \xE9 would otherwise be read as more hex
  // digits.
  EXPECT_EQ(Reescrever(letra, "ab\n", 1),
            "\xE9"
            "ab\r\n");
}

TEST(RegexFluxo, PadraoOuSubstituicaoInvalidos) {
  TOpcoesSubstituicao opcoes;
  opcoes.Regex = true;
  // In order: an unclosed group, a repetition whose minimum exceeds its maximum, a lookahead, and
  // a reference to a second group where there is one.
  const std::pair<const char*, const char*> casos[] = {
      {"(ab", "x"}, {"a{2,1}", "x"}, {"(?=x)", "x"}, {"(a)", "$2"}};
  for (const auto& [padrao, substituir] : casos)
    EXPECT_THROW(TReescritaCodificada(padrao, substituir, opcoes), TErro) << padrao << " " << substituir;
}

// Whether a file need not be told UTF-8 from the code page: only when
// every possible match is ASCII read either way.
TEST(RegexFluxo, DispensaExame) {
  const TCodigoLegado& cp1252 = CodigoLegado(TPedidoCodificacao::Cp1252);
  struct {
    const char* padrao;
    bool caixa;
    bool dispensa;
  } casos[] = {
      {"alpha[0-9]+", false, true}, {"alpha", true, true}, {"a.c", true, false}, {"\\bab", true, false},
      {"[^a]", true, false},        {"\\w", true, false},  {"as", false, false}, {"as", true, true},
      {"is", false, false},         {"ação", true, false},
  };
  // Ignoring case, "as" fails because s also matches ſ, which is not ASCII; with case kept it
  // passes. \bab fails although its letters are ASCII, since the boundary depends on the character
  // before it.
  for (const auto& c : casos) {
    TOpcoesSubstituicao opcoes;
    opcoes.IgnorarCaixa = !c.caixa;
    opcoes.Regex = true;
    EXPECT_EQ(RegexDispensaExame(c.padrao, "x", opcoes, cp1252), c.dispensa) << c.padrao;
  }
}

}  // namespace
