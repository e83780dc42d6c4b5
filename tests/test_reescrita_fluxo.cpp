#include "engine/texto/reescrita_fluxo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/execucao/codificacao_arquivo.h"
#include "support/reescrever_so.h"
#include "support/referencia.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_literals;

// The bytes the stream must give, from the tests' own plain transcription of
// the rules (support/referencia.h), which shares no code with the engine.
std::string Referencia(std::string_view texto, std::string_view localizar, std::string_view substituir,
                       TOpcoesSubstituicao opcoes) {
  return referencia::Reescrever(texto, localizar, substituir, opcoes.SubstituirTodas, opcoes.IgnorarCaixa)
      .texto;
}

class TColetor final : public TGravador {
 public:
  bool Gravar(std::string_view bytes) override {
    if (limite_ == 0) return false;
    --limite_;
    texto.append(bytes);
    return true;
  }
  std::string texto;
  std::size_t limite_ = static_cast<std::size_t>(-1);  // writes that succeed
};

// Feeds `texto` in pieces whose sizes come from `cortes` (cycled).
std::string Fluxo(TReescritaFluxo& fluxo, std::string_view texto, const std::vector<std::size_t>& cortes) {
  TColetor coletor;
  fluxo.Comecar(coletor);
  std::size_t pos = 0;
  for (std::size_t i = 0; pos < texto.size(); ++i) {
    std::size_t n = std::min(cortes[i % cortes.size()], texto.size() - pos);
    EXPECT_TRUE(fluxo.Processar(texto.substr(pos, n)));
    pos += n;
  }
  EXPECT_TRUE(fluxo.Terminar());
  return coletor.texto;
}

TOpcoesSubstituicao Opcoes(bool todas, bool semCaixa) {
  TOpcoesSubstituicao o;
  o.SubstituirTodas = todas;
  o.IgnorarCaixa = semCaixa;
  return o;
}

// Rewrites worked out by support/casos_referencia.py, apart from the engine
// and from the C++ reference: the rules' telling cases, the letters whose
// capital has another length, match edges inside a letter, stray bytes, and
// line breaks in the text, the search and the replacement.
TEST(ReescritaFluxo, CasosConhecidosEmQualquerCorte) {
  struct Caso {
    std::string texto, localizar, substituir;
    bool todas, semCaixa;
    std::string esperado;
  } casos[] = {
#include "support/casos_referencia.inc"
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(testing::PrintToString(caso.texto) + " / " + testing::PrintToString(caso.localizar));
    TOpcoesSubstituicao o = Opcoes(caso.todas, caso.semCaixa);
    ASSERT_EQ(Referencia(caso.texto, caso.localizar, caso.substituir, o), caso.esperado);
    TReescritaFluxo fluxo(caso.localizar, caso.substituir, o);
    for (std::size_t corte : {1, 2, 3, 7, 1000}) EXPECT_EQ(Fluxo(fluxo, caso.texto, {corte}), caso.esperado);
  }
}

// Random texts over pieces that make the hard cases frequent: CR LF pairs,
// lone breaks, UTF-8 letters of two and three bytes, sharp s, the letters
// whose capital changes length, stray lead and continuation bytes.
TEST(ReescritaFluxo, IgualAoModeloInteiroEmTextosECortesAleatorios) {
  const std::vector<std::string> pedacos = {
      "a", "A", "b", "s", "S", "i", "I", "x", " ", "\r", "\n",   "\r\n", "\n\r",     "\0"s,
      "ß", "ẞ", "ſ", "ı", "ȿ", "Ȿ", "ɐ", "ç", "Ç", "ạ",  "\xC3", "\x80", "\xE2\xB1", "ss",
  };
  const std::vector<std::string> buscas = {
      "a", "ab", "SS", "ss", "s\r\n", "\r\n",   "\n",   "\r",         "ß",    "sa", "ſs", "ı",
      "I", "ȿa", "aa", "Ç",  "ç",     "a\r\nb", "\xC3", "A\r\n\r\nA", "x\0"s, "ßß", "ɐ",  "sss",
  };
  const std::vector<std::string> trocas = {"", "x", "\n", "\r", "\r\n", "yy\rzz", "ß", "aa", "\nA\r"};
  std::mt19937 aleatorio(20240521);
  auto sorteio = [&](std::size_t n) { return static_cast<std::size_t>(aleatorio() % n); };
  for (int rodada = 0; rodada < 3000; ++rodada) {
    std::string texto;
    const std::size_t partes = sorteio(rodada % 10 == 0 ? 400 : 40);
    for (std::size_t i = 0; i < partes; ++i) texto += pedacos[sorteio(pedacos.size())];
    std::string localizar = buscas[sorteio(buscas.size())];
    if (sorteio(4) == 0 && !texto.empty()) {
      const std::size_t inicio = sorteio(texto.size());
      localizar = texto.substr(inicio, 1 + sorteio(6));
    }
    const std::string& substituir = trocas[sorteio(trocas.size())];
    const TOpcoesSubstituicao o = Opcoes(sorteio(5) != 0, sorteio(2) == 0);
    std::vector<std::size_t> cortes;
    for (int i = 0; i < 8; ++i) cortes.push_back(1 + sorteio(i % 2 == 0 ? 4 : 64));

    SCOPED_TRACE(testing::PrintToString(texto) + " / " + testing::PrintToString(localizar) + " -> " +
                 testing::PrintToString(substituir) + (o.IgnorarCaixa ? " sem caixa" : "") +
                 (o.SubstituirTodas ? "" : " so a primeira"));
    const referencia::TResultado esperado =
        referencia::Reescrever(texto, localizar, substituir, o.SubstituirTodas, o.IgnorarCaixa);
    TReescritaFluxo fluxo(localizar, substituir, o);
    ASSERT_EQ(Fluxo(fluxo, texto, cortes), esperado.texto);
    // The same object serves the next text as if new.
    ASSERT_EQ(Fluxo(fluxo, texto, {texto.size() + 1}), esperado.texto);
    ASSERT_EQ(fluxo.Ocorrencias(), esperado.ocorrencias);
  }
}

// The lines of a text the line model has made (CR LF breaks, one at the end).
std::vector<std::string> Linhas(std::string_view texto) {
  std::vector<std::string> linhas;
  for (std::size_t i = 0; i < texto.size();) {
    std::size_t q = texto.find("\r\n", i);
    if (q == std::string_view::npos) q = texto.size();
    linhas.emplace_back(texto.substr(i, q - i));
    i = q + 2;
  }
  return linhas;
}

class TTrechos final : public TRelatoTrocas {
 public:
  void Trecho(const TTrecho& trecho) override { trechos.push_back(trecho); }
  std::vector<TTrecho> trechos;
};

// With the report attached the rewrite gives the same bytes, and the
// reports account for every difference: each one's lines are those of the
// text before and after at the numbers it gives, and the lines between
// reports are the same on both sides, one for one.
TEST(ReescritaFluxo, RelatoDescreveAReescrita) {
  const std::vector<std::string> pedacos = {"a",  "b",    "s",    "S", "x",    " ", "\r",
                                            "\n", "\r\n", "\n\r", "ß", "\xC3", "ss"};
  const std::vector<std::string> buscas = {"a",  "ab", "SS", "s\r\n",  "\r\n",
                                           "\n", "\r", "ß",  "a\r\nb", "\r\n\r\n"};
  const std::vector<std::string> trocas = {"", "x", "\n", "\r", "\r\n", "yy\rzz", "aa", "\nA\r", "b\r\n"};
  // Every byte shows as a character of its own, so that lines compare whole.
  const TCodigoLegado& cp1252 = CodigoLegado(TPedidoCodificacao::Cp1252);
  const TExibicao exibicao(TExibicao::TModo::Legada, &cp1252);
  auto exibir = [&](const std::string& linha) { return exibicao.Linha(linha, {}, false, false).texto; };
  std::mt19937 aleatorio(7);
  auto sorteio = [&](std::size_t n) { return static_cast<std::size_t>(aleatorio() % n); };
  for (int rodada = 0; rodada < 2000; ++rodada) {
    std::string texto;
    const std::size_t partes = sorteio(60);
    for (std::size_t i = 0; i < partes; ++i) texto += pedacos[sorteio(pedacos.size())];
    std::string localizar = buscas[sorteio(buscas.size())];
    if (sorteio(4) == 0 && !texto.empty()) localizar = texto.substr(sorteio(texto.size()), 1 + sorteio(6));
    const std::string& substituir = trocas[sorteio(trocas.size())];
    const TOpcoesSubstituicao o = Opcoes(sorteio(5) != 0, sorteio(2) == 0);
    SCOPED_TRACE(testing::PrintToString(texto) + " / " + testing::PrintToString(localizar) + " -> " +
                 testing::PrintToString(substituir));
    const referencia::TResultado esperado =
        referencia::Reescrever(texto, localizar, substituir, o.SubstituirTodas, o.IgnorarCaixa);
    TReescritaFluxo fluxo(localizar, substituir, o);
    TTrechos relato;
    fluxo.Relatar(&relato, exibicao);
    ASSERT_EQ(Fluxo(fluxo, texto, {1 + sorteio(5), 1 + sorteio(40)}), esperado.texto);
    const std::vector<std::string> antes = Linhas(referencia::Reescrever(texto, "", "", true, false).texto);
    const std::vector<std::string> depois = Linhas(esperado.texto);
    std::size_t a = 0, d = 0;  // lines accounted for
    auto iguais = [&](std::size_t n) {
      for (; n > 0; --n, ++a, ++d) {
        ASSERT_LT(a, antes.size());
        ASSERT_LT(d, depois.size());
        ASSERT_EQ(antes[a], depois[d]) << "line " << a + 1 << " outside every report";
      }
    };
    for (const TTrecho& trecho : relato.trechos) {
      ASSERT_FALSE(trecho.antes.empty() && trecho.depois.empty());
      // Where it starts on one side tells how many lines before it are the
      // same on both.
      if (!trecho.antes.empty()) {
        ASSERT_GE(trecho.antes[0].numero, a + 1);
        iguais(trecho.antes[0].numero - 1 - a);
      } else {
        ASSERT_GE(trecho.depois[0].numero, d + 1);
        iguais(trecho.depois[0].numero - 1 - d);
      }
      if (!trecho.depois.empty()) {
        ASSERT_EQ(trecho.depois[0].numero, d + 1) << "report's first line after";
      }
      for (const TLinhaRelato& linha : trecho.antes) {
        ASSERT_EQ(linha.numero, a + 1);
        ASSERT_LT(a, antes.size());
        EXPECT_EQ(linha.texto, exibir(antes[a++]));
      }
      for (const TLinhaRelato& linha : trecho.depois) {
        ASSERT_EQ(linha.numero, d + 1);
        ASSERT_LT(d, depois.size());
        EXPECT_EQ(linha.texto, exibir(depois[d++]));
      }
    }
    ASSERT_EQ(antes.size() - a, depois.size() - d);
    iguais(antes.size() - a);
    // A replacement may change nothing the line model keeps (an LF taken
    // from its CR LF): then it need not be told.
    if (esperado.ocorrencias == 0) {
      EXPECT_TRUE(relato.trechos.empty());
    }
    if (antes != depois) {
      EXPECT_FALSE(relato.trechos.empty());
    }
  }
}

// Every letter of one and two bytes, and every capital of three bytes that
// one of them takes, each alone between spaces, searched for with case
// ignored: exactly the entries whose reference capital (read straight from
// the Unicode data) is the searched letter's are replaced. A letter that the
// engine's table folds otherwise than the reference's takes other entries
// along, or leaves some behind.
TEST(ReescritaFluxo, CadaLetraDeUmOuDoisBytesComoNaReferencia) {
  std::vector<std::string> letras;
  for (char32_t c = 0x21; c < 0x800; ++c) {
    if (c == 0x7F) c = 0x80;
    if (c < 0x80)
      letras.push_back(std::string(1, static_cast<char>(c)));
    else
      letras.push_back({static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))});
  }
  for (std::size_t i = 0, n = letras.size(); i < n; ++i)
    if (referencia::Maiusculas(letras[i]).size() == 3) letras.push_back(referencia::Maiusculas(letras[i]));
  std::vector<std::string> capitais;
  std::string texto;
  for (const std::string& u : letras) {
    capitais.push_back(referencia::Maiusculas(u));
    texto += u + " ";
  }
  const TOpcoesSubstituicao o = Opcoes(true, true);
  for (std::size_t i = 0; i < letras.size(); ++i) {
    std::string esperado;
    for (std::size_t k = 0; k < letras.size(); ++k) {
      esperado += capitais[k] == capitais[i] ? std::string_view("#") : std::string_view(letras[k]);
      esperado += ' ';
    }
    esperado += "\r\n";
    // Now and then the reference itself, which must agree.
    if (i % 97 == 0) {
      ASSERT_EQ(Referencia(texto, letras[i], "#", o), esperado);
    }
    TReescritaFluxo fluxo(letras[i], "#", o);
    const std::string obtido = Fluxo(fluxo, texto, {4096});
    if (obtido != esperado) {
      const std::size_t d = static_cast<std::size_t>(
          std::mismatch(obtido.begin(), obtido.end(), esperado.begin(), esperado.end()).first -
          obtido.begin());
      FAIL() << "searching " << testing::PrintToString(letras[i]) << ": "
             << testing::PrintToString(obtido.substr(d, 24)) << " where "
             << testing::PrintToString(esperado.substr(d, 24)) << " was expected";
    }
  }
}

// Texts of a few kilobytes in large pieces, so that most of each window is
// searched 64 starts at a time: matches and near misses on every offset of
// those groups and across the pieces' edges, search texts up to one past the
// 16 bytes a single compare covers, replacements longer than 16 bytes and
// long enough to outgrow the output's room, and now and then a letter that
// folds to another length arriving in the middle of the stream.
TEST(ReescritaFluxo, BuscaEmGruposDe64IgualAoModelo) {
  const std::vector<std::string> buscas = {
      "ab",
      "ba",
      "aab",
      "abab",
      "alpha",
      "ALPHA",
      "a\0b"s,
      "aaaaaaaaaaaaaaab",
      "abababababababab",
      "aaaaaaaaaaaaaaaab",
      "bS",
      "sS",
      "bç",
      "Çb",
      "xſ",
  };
  const std::vector<std::string> trocas = {"", "x", "omega", "0123456789abcdefg", std::string(300, 'z')};
  const std::vector<std::string> raros = {"ß", "ſ", "ı", "ç", "\xC3"};
  std::mt19937 aleatorio(64);
  auto sorteio = [&](std::size_t n) { return static_cast<std::size_t>(aleatorio() % n); };
  for (int rodada = 0; rodada < 400; ++rodada) {
    const std::string& localizar = buscas[sorteio(buscas.size())];
    std::string texto;
    const std::size_t alvo = 500 + sorteio(5000);
    while (texto.size() < alvo) {
      const std::size_t k = sorteio(12);
      if (k == 0)
        texto += sorteio(2) ? localizar : referencia::Maiusculas(localizar);
      else if (k == 1)
        texto += "Alpha ";
      else if (k == 2)
        texto += sorteio(2) ? "\n" : "s";
      else if (k == 3 && sorteio(5) == 0)
        texto += raros[sorteio(raros.size())];
      else
        texto += "aAbB"[sorteio(4)];
    }
    const std::string& substituir = trocas[sorteio(trocas.size())];
    const TOpcoesSubstituicao o = Opcoes(true, sorteio(2) == 0);
    std::vector<std::size_t> cortes;
    for (int i = 0; i < 4; ++i) cortes.push_back(1 + sorteio(i == 0 ? 8 : 700));

    SCOPED_TRACE(testing::PrintToString(texto) + " / " + testing::PrintToString(localizar) + " -> " +
                 testing::PrintToString(substituir) + (o.IgnorarCaixa ? " sem caixa" : ""));
    TReescritaFluxo fluxo(localizar, substituir, o);
    ASSERT_EQ(Fluxo(fluxo, texto, cortes), Referencia(texto, localizar, substituir, o));
  }
}

// ASCII text is searched without a folded copy until the first byte of
// another kind; a match that reaches that byte from the last starts before
// the stop must still be found by the folded search. Every offset of the
// 64-start groups, with the match's ASCII part before and after the edge.
TEST(ReescritaFluxo, PrimeiraLetraForaDoAsciiEmCadaPontoDoGrupo) {
  const struct {
    std::string localizar, ocorrencia;
  } casos[] = {{"xs", "xſ"}, {"XS", "xſ"}, {"bç", "BÇ"}, {"bç", "bç"}, {"bss", "bß"}, {"ab", "aB"}};
  for (const auto& caso : casos) {
    for (std::size_t antes = 0; antes < 140; ++antes) {
      const std::string texto =
          std::string(antes, 'q') + caso.ocorrencia + "q" + caso.ocorrencia + std::string(90, 'q');
      const TOpcoesSubstituicao o = Opcoes(true, true);
      SCOPED_TRACE(caso.localizar + " in " + caso.ocorrencia + " after " + std::to_string(antes));
      const std::string esperado = Referencia(texto, caso.localizar, "-", o);
      TReescritaFluxo fluxo(caso.localizar, "-", o);
      ASSERT_EQ(Fluxo(fluxo, texto, {texto.size()}), esperado);
      ASSERT_EQ(Fluxo(fluxo, texto, {37}), esperado);
    }
  }
}

// No line is ever held whole: a text of one long line leaves only the bytes
// a match could still begin with in the window.
TEST(ReescritaFluxo, JanelaLimitadaNumaLinhaSo) {
  for (bool semCaixa : {false, true}) {
    TSubstituidorFluxo substituidor("abcdef", "x", Opcoes(true, semCaixa));
    TColetor coletor;
    TSaidaFluxo saida;
    saida.Iniciar(&coletor, false);
    std::string bloco(100000, 'q');
    bloco += "abc";
    std::size_t maior = 0;
    for (int i = 0; i < 50; ++i) {
      substituidor.Entrada().Acrescentar(bloco);
      substituidor.Processar(false, saida);
      maior = std::max(maior, substituidor.Entrada().Tamanho());
    }
    substituidor.Processar(true, saida);
    saida.Terminar();
    EXPECT_LE(maior, 8u);
    EXPECT_EQ(coletor.texto.size(), 50 * bloco.size());
  }
}

TEST(ReescritaFluxo, GravacaoQueFalhaParaOFluxo) {
  TReescritaFluxo fluxo("a", "b", Opcoes(true, false));
  TColetor coletor;
  coletor.limite_ = 1;
  fluxo.Comecar(coletor);
  const std::string bloco(TSaidaFluxo::kLimite, 'a');
  EXPECT_TRUE(fluxo.Processar(bloco));
  EXPECT_FALSE(fluxo.Processar(bloco));
  EXPECT_FALSE(fluxo.Terminar());
}

// Across the file reader's blocks: one long line, and lines, with matches
// and breaks on every kind of block edge.
TEST(ReescreverArquivo, ArquivoDeVariosBlocosIgualAoModelo) {
  std::string linhaSo;
  std::string linhas;
  for (int i = 0; i < 120000; ++i) {
    linhaSo += (i % 7 == 0) ? "Straße ſx " : "alpha ";
    linhas += (i % 5 == 0) ? "alpha\r" : "beta\n";
  }
  for (const std::string* texto : {&linhaSo, &linhas}) {
    for (bool semCaixa : {false, true}) {
      TempDir dir;
      dir.Write("a.txt", *texto);
      TOpcoesSubstituicao o = Opcoes(true, semCaixa);
      EXPECT_EQ(ReescreverSo(dir / "a.txt", "ALPHA\r\n", "ω\n", o), TResultadoReescrita::Reescrito);
      EXPECT_EQ(dir.Read("a.txt"), Referencia(*texto, "ALPHA\r\n", "ω\n", o));
      const std::size_t eszetts = texto == &linhaSo ? 120000 / 7 + 1 : 0;
      EXPECT_EQ(ContarSo(dir / "a.txt", "ss", o), semCaixa ? eszetts : 0u);
    }
  }
}

}  // namespace
