#include "engine/texto/codificacao.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/execucao/codificacao_arquivo.h"
#include "engine/texto/codigo_legado.h"
#include "engine/texto/reescrita_codificada.h"
#include "engine/texto/utf16.h"
#include "engine/texto/utf8_valido.h"
#include "support/referencia.h"

namespace {

using namespace std::string_literals;

TEST(Codificacao, DecididaPelaMarcaPeloPedidoOuPeloArquivoInteiro) {
  const auto kExaminar = std::nullopt;
  struct Caso {
    TPedidoCodificacao pedido;
    std::string inicio;
    bool binario;
    std::optional<TCodificacao> codificacao;
    std::size_t marca;
  } casos[] = {
      {TPedidoCodificacao::Automatica, "ação", false, kExaminar, 0},
      {TPedidoCodificacao::Automatica,
       "\xEF\xBB\xBF"
       "a",
       false, TCodificacao::Utf8Marca, 3},
      {TPedidoCodificacao::Automatica,
       "\xFF\xFE"
       "a\0"s,
       false, TCodificacao::Utf16Le, 2},
      {TPedidoCodificacao::Automatica, "\xFE\xFF\0a"s, false, TCodificacao::Utf16Be, 2},
      {TPedidoCodificacao::Automatica, "\xFF\xFE", false, TCodificacao::Utf16Le, 2},
      // UTF-32 and UTF-16 without a mark, and NUL in 8-bit text: binary.
      {TPedidoCodificacao::Automatica, "\xFF\xFE\0\0a\0\0\0"s, true, TCodificacao::Utf16Le, 2},
      {TPedidoCodificacao::Automatica, "\0\0\xFE\xFF"s, true, kExaminar, 0},
      {TPedidoCodificacao::Automatica, "a\0b\0"s, true, kExaminar, 0},
      {TPedidoCodificacao::Automatica,
       "\xEF\xBB\xBF"
       "a\0"s,
       true, TCodificacao::Utf8Marca, 3},
      // A NUL past the part looked at does not count.
      {TPedidoCodificacao::Automatica, std::string(8192, 'a') + '\0', false, kExaminar, 0},
      {TPedidoCodificacao::Bytes,
       "\xFF\xFE"
       "a\0"s,
       true, TCodificacao::Bytes, 0},
      {TPedidoCodificacao::Bytes,
       "\xEF\xBB\xBF"
       "a",
       false, TCodificacao::Bytes, 0},
      {TPedidoCodificacao::Utf8, "\xE3", false, TCodificacao::Utf8, 0},
      {TPedidoCodificacao::Utf8, "\xEF\xBB\xBF", false, TCodificacao::Utf8Marca, 3},
      {TPedidoCodificacao::Cp1252,
       "\xEF\xBB\xBF"
       "a",
       false, TCodificacao::Legada, 0},
      {TPedidoCodificacao::Utf16Le, "a\0b\0"s, false, TCodificacao::Utf16Le, 0},
      {TPedidoCodificacao::Utf16Le,
       "\xFE\xFF"
       "a\0"s,
       false, TCodificacao::Utf16Le, 0},
      {TPedidoCodificacao::Utf16Be, "\xFE\xFF\0a"s, false, TCodificacao::Utf16Be, 2},
      {TPedidoCodificacao::Utf16Be, "\0a\0\0"s, true, TCodificacao::Utf16Be, 0},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(testing::PrintToString(caso.inicio));
    TInicioCodificacao d = DecidirInicio(caso.pedido, caso.inicio);
    EXPECT_EQ(d.binario, caso.binario);
    if (caso.binario) continue;
    EXPECT_EQ(d.codificacao, caso.codificacao);
    EXPECT_EQ(d.marca, caso.marca);
  }
}

TEST(ValidadorUtf8, SoFormasMaisCurtasSemSurrogatosAteU10FFFF) {
  struct Caso {
    std::string texto;
    bool valido;
  } casos[] = {
      {"", true},
      {"ascii puro, mais de trinta e dois bytes seguidos", true},
      {"ação € 😀 \xF4\x8F\xBF\xBF", true},
      {"\xC0\x80", false},          // overlong NUL
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x9F\xBF", false},      // overlong three-byte form
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xED\x9F\xBF", true},       // just below them
      {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte form
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},     // a stray continuation byte
      {"caf\xE9", false},  // Windows-1252
      {"\xC3", false},     // cut at the end
      {"\xE2\x82", false},
      {std::string(40, 'a') + "\xFF", false},  // after the ASCII fast path
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(testing::PrintToString(caso.texto));
    EXPECT_EQ(Utf8Valido(caso.texto), caso.valido);
    // The same cut at every place, as the file arrives in pieces.
    for (std::size_t corte = 0; corte <= caso.texto.size(); ++corte) {
      TValidadorUtf8 v;
      v.Processar(std::string_view(caso.texto).substr(0, corte));
      v.Processar(std::string_view(caso.texto).substr(corte));
      EXPECT_EQ(v.Terminar(), caso.valido) << corte;
    }
  }
  // Going on past errors, counting: UTF-8 characters and stray bytes, a
  // broken character's bytes as one stray and the byte that broke it read
  // afresh, whatever the cuts.
  const std::string misto =
      "Olá\xE9 coração \xE3\xA7 \xE3o \xF0\x9F\x98"
      "é";
  for (std::size_t corte = 0; corte <= misto.size(); ++corte) {
    TValidadorUtf8 v(true, true);
    v.Processar(std::string_view(misto).substr(0, corte));
    v.Processar(std::string_view(misto).substr(corte));
    EXPECT_EQ(v.Multibytes(), 4u) << corte;
    EXPECT_EQ(v.Avulsos(), 4u) << corte;
    EXPECT_FALSE(v.Terminar());
  }
  EXPECT_TRUE(SoAscii("abc\r\n"));
  EXPECT_FALSE(SoAscii(std::string(70, 'a') + "ã"));
}

const TCodigoLegado& Cp1252() { return CodigoLegado(TPedidoCodificacao::Cp1252); }

TEST(CodigoLegado, ConverteOQueAPaginaTemERecusaOResto) {
  std::string saida;
  EXPECT_TRUE(Cp1252().Converter("São Paulo € Œ ÿ \xC2\x81", saida));
  EXPECT_EQ(saida, "S\xE3o Paulo \x80 \x8C \xFF \x81");
  EXPECT_FALSE(Cp1252().Converter("Łódź", saida));
  EXPECT_FALSE(Cp1252().Converter("😀", saida));
  EXPECT_FALSE(Cp1252().Converter("caf\xE9", saida));  // not UTF-8 to begin with
}

TEST(CodigoLegado, DobraOndeAUtf8Dobra) {
  const TDobraLegada& dobra = Cp1252().Dobra();
  // Every lower-case letter of the code page and its capital; µ, ƒ, ÷
  // and ª stay (no capital, or none in the code page).
  EXPECT_EQ(dobra.Dobrar("az\xE0\xE7\xE3\xF5\xFE\x9A\x9C\x9E\xFF"), "AZ\xC0\xC7\xC3\xD5\xDE\x8A\x8C\x8E\x9F");
  EXPECT_EQ(dobra.Dobrar("\xB5\x83\xF7\xAA\xC0\x8A"), "\xB5\x83\xF7\xAA\xC0\x8A");
  for (unsigned b = 0xE0; b <= 0xFE; ++b) {
    if (b != 0xF7) {
      EXPECT_EQ(dobra.Dobrar(std::string(1, static_cast<char>(b))),
                std::string(1, static_cast<char>(b - 0x20)));
    }
  }
  // ß folds to SS, reported so that a match never cuts it.
  TBytes saida;
  std::vector<TDesvio> desvios;
  dobra.Dobrar(
      "a\xDF"
      "b",
      saida, &desvios, 10);
  EXPECT_EQ(saida.Vista(), "ASSB");
  ASSERT_EQ(desvios.size(), 1u);
  EXPECT_EQ(desvios[0].dobrado, 1u);
  EXPECT_EQ(desvios[0].original, 11u);
  EXPECT_EQ(desvios[0].compDobrado, 2);
  EXPECT_EQ(desvios[0].compOriginal, 1);
  EXPECT_EQ(dobra.DobrasAscii(), std::vector<std::string>{"SS"});
}

class TColetor final : public TGravador {
 public:
  bool Gravar(std::string_view bytes) override {
    texto.append(bytes);
    return true;
  }
  std::string texto;
};

TEST(Utf16, IdaEVoltaIgualEmQualquerCorte) {
  // Astral characters, every length of UTF-8 form, and lone surrogates,
  // which travel through as their three-byte form.
  const std::u16string texto = u"aé€\U0001F600z\xD800x\xDC00\xD83D";
  for (bool be : {false, true}) {
    std::string bytes;
    for (char16_t u : texto) {
      const char alto = static_cast<char>(u >> 8), baixo = static_cast<char>(u & 0xFF);
      bytes += be ? std::string{alto, baixo} : std::string{baixo, alto};
    }
    for (std::size_t corte = 0; corte <= bytes.size(); ++corte) {
      TDecodificadorUtf16 decodificador;
      decodificador.Iniciar(be);
      TBytes utf8;
      decodificador.Processar(std::string_view(bytes).substr(0, corte), utf8);
      decodificador.Processar(std::string_view(bytes).substr(corte), utf8);
      EXPECT_EQ(decodificador.Terminar(utf8), "");
      EXPECT_EQ(utf8.Vista(), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\xED\xA0\x80x\xED\xB0\x80\xED\xA0\xBD");
      for (std::size_t corte8 = 0; corte8 <= utf8.Tamanho(); corte8 += 3) {
        TColetor coletor;
        TCodificadorUtf16 codificador;
        codificador.Iniciar(&coletor, be);
        EXPECT_TRUE(codificador.Gravar(utf8.Vista().substr(0, corte8)));
        EXPECT_TRUE(codificador.Gravar(utf8.Vista().substr(corte8)));
        EXPECT_TRUE(codificador.Terminar());
        EXPECT_EQ(coletor.texto, bytes) << corte << " " << corte8;
      }
    }
  }
  TColetor coletor;
  TCodificadorUtf16 codificador;
  codificador.Iniciar(&coletor, false);
  EXPECT_TRUE(codificador.Gravar("a\xE2\x82"));
  EXPECT_FALSE(codificador.Terminar());  // ended inside a character
  codificador.Iniciar(&coletor, false);
  EXPECT_FALSE(codificador.Gravar("\xFF"));
}

TEST(Utf16, ValidadorRecusaSurrogatoSozinhoETamanhoImpar) {
  struct Caso {
    std::string bytes;  // little-endian
    bool valido;
  } casos[] = {
      {"", true},
      {"a\0=\xD8\0\xDE"s, true},  // a pair
      {"a\0b\0c\0d\0=\xD8\0\xDEx\0"s, true},
      {"a\0\0\xD8"s, false},  // high at the end
      {"a\0\0\xD8x\0"s, false},
      {"a\0\0\xDC"s, false},  // low alone
      {"a\0b\0c\0d\0e\0f\0\0\xDCx\0"s, false},
      {"a\0b"s, false},  // odd length
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(testing::PrintToString(caso.bytes));
    for (std::size_t corte = 0; corte <= caso.bytes.size(); ++corte) {
      TValidadorUtf16 v;
      v.Iniciar(false);
      v.Processar(std::string_view(caso.bytes).substr(0, corte));
      v.Processar(std::string_view(caso.bytes).substr(corte));
      EXPECT_EQ(v.Terminar(), caso.valido) << corte;
    }
  }
}

TEST(ReescritaCodificada, CadaCodificacaoNaSuaForma) {
  TOpcoesSubstituicao opcoes;
  opcoes.SubstituirTodas = true;
  opcoes.IgnorarCaixa = true;
  TReescritaCodificada fluxo("são", "SP", opcoes);
  struct Caso {
    TCodificacao codificacao;
    std::size_t marca;
    std::string entrada, saida;
  } casos[] = {
      {TCodificacao::Utf8, 0, "SÃO são\n", "SP SP\r\n"},
      {TCodificacao::Utf8Marca, 3,
       "\xEF\xBB\xBF"
       "são",
       "\xEF\xBB\xBF"
       "SP\r\n"},
      {TCodificacao::Utf8Marca, 3, "\xEF\xBB\xBF", "\xEF\xBB\xBF"},
      {TCodificacao::Legada, 0, "S\xC3O s\xE3o s\xC3\xA3o\n", "SP SP s\xC3\xA3o\r\n"},
      {TCodificacao::Utf16Le, 2, "\xFF\xFEs\0\xE3\0o\0\n\0"s, "\xFF\xFES\0P\0\r\0\n\0"s},
      {TCodificacao::Utf16Be, 2, "\xFE\xFF\0S\0\xC3\0O"s, "\xFE\xFF\0S\0P\0\r\0\n"s},
      {TCodificacao::Utf16Le, 2, "\xFF\xFEs\0\xE3\0o\0!"s, "\xFF\xFES\0P\0\r\0\n\0!"s},  // odd last byte kept
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(testing::PrintToString(caso.entrada));
    ASSERT_TRUE(fluxo.Preparar(caso.codificacao, caso.marca, Cp1252(), false));
    for (std::size_t corte = 0; corte <= caso.entrada.size(); ++corte) {
      TColetor coletor;
      fluxo.Comecar(coletor);
      EXPECT_TRUE(fluxo.Processar(std::string_view(caso.entrada).substr(0, corte)));
      EXPECT_TRUE(fluxo.Processar(std::string_view(caso.entrada).substr(corte)));
      EXPECT_TRUE(fluxo.Terminar());
      EXPECT_EQ(coletor.texto, caso.saida) << corte;
    }
  }
  TReescritaCodificada nao("são", "Łódź", opcoes);
  EXPECT_FALSE(nao.Preparar(TCodificacao::Legada, 0, Cp1252(), false));
  EXPECT_TRUE(nao.Preparar(TCodificacao::Utf16Le, 2, Cp1252(), false));
  TReescritaCodificada invalida("s\xE3o", "x", opcoes);
  EXPECT_FALSE(invalida.Preparar(TCodificacao::Utf16Be, 2, Cp1252(), false));
}

TEST(ReescritaCodificada, SoDispensaOExameQuandoAsDuasLeiturasConcordam) {
  TOpcoesSubstituicao caixa;
  caixa.SubstituirTodas = true;
  caixa.IgnorarCaixa = true;
  TOpcoesSubstituicao exata = caixa;
  exata.IgnorarCaixa = false;
  EXPECT_TRUE(TReescritaCodificada("casa", "lar", caixa).DispensaExame(Cp1252()));
  EXPECT_FALSE(TReescritaCodificada("ação", "x", caixa).DispensaExame(Cp1252()));
  EXPECT_FALSE(TReescritaCodificada("x", "ação", caixa).DispensaExame(Cp1252()));
  // The code page's ß folds to SS: an ASCII search holding it must know.
  EXPECT_FALSE(TReescritaCodificada("strasse", "rua", caixa).DispensaExame(Cp1252()));
  EXPECT_TRUE(TReescritaCodificada("strasse", "rua", exata).DispensaExame(Cp1252()));
  // Checked as it streams when the encoding is to be told.
  TReescritaCodificada fluxo("a", "b", caixa);
  for (auto [texto, nome] : {std::pair{"ação"s, "UTF-8"s}, {"a\xE7\xE3o"s, "Windows-1252"s}}) {
    ASSERT_TRUE(fluxo.Preparar(TCodificacao::AsciiCompativel, 0, Cp1252(), true));
    TColetor coletor;
    fluxo.Comecar(coletor);
    fluxo.Processar(texto);
    fluxo.Terminar();
    EXPECT_EQ(fluxo.NomeCodificacao(), nome);
  }
}

// Japanese Windows' code page as the system would give it; the tests hand
// the engine the lead bytes themselves.
const TCodigoLegado& Cp932() {
  static const TCodigoLegado codigo = [] {
    const referencia::TPagina& ref = referencia::Cp932();
    TPaginaCodigo p;
    p.nome = "cp932";
    for (unsigned b = 0; b < 256; ++b)
      p.caracteres[b] = ref.caracteres[b] == referencia::kSem ? kSemCaractere : ref.caracteres[b];
    p.duplos = TDuplos{ref.lider, ref.segundo};
    return TCodigoLegado(p);
  }();
  return codigo;
}

std::string Reescrito(TReescritaCodificada& fluxo, std::string_view texto, std::size_t corte) {
  TColetor coletor;
  fluxo.Comecar(coletor);
  for (std::size_t pos = 0; pos < texto.size(); pos += corte) fluxo.Processar(texto.substr(pos, corte));
  fluxo.Terminar();
  return coletor.texto;
}

TEST(ReescritaCodificada, PaginaDuplaNuncaComecaNoSegundoByteDeUmCaractere) {
  const std::string hyo = "\x95\x5C";  // 表, whose second byte is a backslash
  const std::string longo = [&] {
    std::string t;
    for (int k = 0; k < 40; ++k) t += hyo;
    return t;
  }();
  struct Caso {
    std::string localizar, substituir, texto;
  } casos[] = {
      {"\\", "/", hyo + "\\a\\"},
      {"\\\\", "/", hyo + "\\\\"},        // the pair after 表 starts on its second byte
      {"\\", "/", longo + "\\" + longo},  // long enough for the passes over 16 bytes at a time
      {"\\a", "/", longo + "\\a" + hyo + "a"},
      {"A", "x",
       "\x83\x41"
       "a\x83\x61"
       "A"},  // ア and ッ end in A and a
      {"ab", "x",
       "\x83\x61"
       "b"
       "AB"},
      {"ｱ", "y", "\x81\xB1\xB1"},   // half-width katakana, also a second byte
      {"\\", "/", "\x81\n\\\x81"},  // a lead byte no second byte follows stands alone
      {"\\", "", longo + "\\\r\n"},
  };
  for (bool ignorar : {false, true}) {
    for (bool todas : {false, true}) {
      TOpcoesSubstituicao opcoes;
      opcoes.SubstituirTodas = todas;
      opcoes.IgnorarCaixa = ignorar;
      for (const Caso& caso : casos) {
        SCOPED_TRACE(testing::PrintToString(caso.localizar + " in " + caso.texto) +
                     (ignorar ? " ignore case" : "") + (todas ? " all" : ""));
        const auto esperado = referencia::ReescreverPagina(caso.texto, caso.localizar, caso.substituir, todas,
                                                           ignorar, referencia::Cp932());
        ASSERT_TRUE(esperado);
        TReescritaCodificada fluxo(caso.localizar, caso.substituir, opcoes);
        ASSERT_TRUE(fluxo.Preparar(TCodificacao::Legada, 0, Cp932(), false));
        for (std::size_t corte :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, caso.texto.size() + 1}) {
          EXPECT_EQ(Reescrito(fluxo, caso.texto, corte), esperado->texto) << corte;
          EXPECT_EQ(fluxo.Ocorrencias(), esperado->ocorrencias) << corte;
        }
      }
    }
  }
  // What the reference says, spelled out for the first case.
  TOpcoesSubstituicao todas;
  todas.SubstituirTodas = true;
  TReescritaCodificada barra("\\", "/", todas);
  ASSERT_TRUE(barra.Preparar(TCodificacao::Legada, 0, Cp932(), false));
  EXPECT_EQ(Reescrito(barra, hyo + "\\a\\", 64), hyo + "/a/\r\n");
  // An ASCII search cannot skip the file's examination: UTF-8 text would
  // be searched without regard to the code page's pairs.
  EXPECT_FALSE(TReescritaCodificada("\\", "/", todas).DispensaExame(Cp932()));
  // A character of two bytes has no byte of its own: the file fails.
  EXPECT_FALSE(TReescritaCodificada("表", "x", todas).Preparar(TCodificacao::Legada, 0, Cp932(), false));
}

}  // namespace
