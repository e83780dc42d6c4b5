// The preview's lines against golden files, plain and coloured: files in
// UTF-8, Windows-1252 and UTF-16, and lines too long to show whole, with
// changes far into them, at both ends, across the read and write buffers'
// edges, in a line with no break at all, and inside multi-byte text.
// tests/fixtures/previa/conferir.py checks the golden files against the
// same files with Python's own replace.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "catalogs/erro.h"
#include "cli/previa_saida.h"
#include "engine/execucao/previa.h"
#include "engine/texto/reescrita_codificada.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_literals;

class TColeta final : public TSaidaPrevia {
 public:
  explicit TColeta(bool cor) : cor_(cor) {}
  void Arquivo(const std::string&) override { ++arquivos; }
  void Trecho(const TTrecho& trecho) override { texto += cli::FormatarPrevia(trecho, cor_); }
  std::string texto;
  int arquivos = 0;

 private:
  bool cor_;
};

std::string Utf16Le(const std::string& ascii) {
  std::string saida = "\xFF\xFE";
  for (char c : ascii) saida += std::string{c, '\0'};
  return saida;
}

// `tamanho` bytes of `enchimento` over and over, "int" at each of `onde`.
std::string Longa(std::size_t tamanho, std::initializer_list<std::size_t> onde, std::string_view enchimento) {
  std::string s;
  while (s.size() < tamanho) s += enchimento;
  s.resize(tamanho);
  for (std::size_t i : onde) s.replace(i, 3, "int");
  return s;
}

std::string Previa(bool cor) {
  TempDir dir;
  dir.Write("utf8.txt", "uma ação int\nnada aqui\r\nint e INT\n");
  dir.Write("cp1252.txt", "caf\xE9 int\r\nsem\rint!\x1b[2J\n");
  dir.Write("utf16.txt", Utf16Le("int a\r\nb\r\nc int\r\n"));
  dir.Write("longa.txt", std::string(6000, 'a') + " int " + std::string(6000, 'b') + "\nint\n");
  dir.Write("binario.dat", "PK\x03\x04\0int"s);
  const std::string_view digitos = "0123456789";
  dir.Write("meio.txt", Longa(100 * 1024, {60000}, digitos) + "\nint\n");
  dir.Write("pontas.txt", Longa(100 * 1024, {10, 90000, 100 * 1024 - 3}, digitos) + "\n");
  dir.Write("sem_quebra.txt", Longa(300 * 1024, {70000, 300 * 1024 - 3}, digitos));
  // Across the 64 KiB read block and the rewrite's 256 KiB output buffer.
  dir.Write("fronteiras.txt", Longa(300 * 1024, {65535, 262143}, digitos) + "\r\n");
  // Close changes share a piece; a cut falls inside a character.
  dir.Write("acentos.txt", Longa(20007, {5005, 5109, 15002}, "ação é\xE2\x82\xAC ") + "\n");
  // Changes one after another, too long a run to follow: the rest of the
  // line shows as changed.
  dir.Write("seguidas.txt", Longa(90000, {}, "int") + "xyz\nint\n");
  TOpcoesSubstituicao opcoes;
  opcoes.SubstituirTodas = true;
  opcoes.IgnorarCaixa = true;
  std::string saida;
  TSessaoReescrita sessao;
  for (const char* nome : {"utf8.txt", "cp1252.txt", "utf16.txt", "longa.txt", "binario.dat", "meio.txt",
                           "pontas.txt", "sem_quebra.txt", "fronteiras.txt", "acentos.txt", "seguidas.txt"}) {
    TColeta coleta(cor);
    TPrevia previa = PreverArquivo(sessao, dir / nome, "int", "long", opcoes, coleta);
    saida += cli::CabecalhoPrevia(nome, cor) + coleta.texto;
    saida += "= " + std::to_string(previa.ocorrencias) + " " + previa.codificacao +
             (previa.resultado == TResultadoReescrita::Binario ? " binario" : "") + "\n";
  }
  return saida;
}

TEST(Previa, LinhasComoNosArquivosDeReferencia) {
  for (bool cor : {false, true}) {
    const std::string arquivo =
        std::string(ZR_SOURCE_DIR) + "/tests/fixtures/previa/" + (cor ? "cor.txt" : "simples.txt");
    const std::string obtido = Previa(cor);
    if (std::getenv("ZR_ATUALIZAR_REFERENCIAS")) WriteBytes(arquivo, obtido);
    EXPECT_EQ(obtido, ReadBytes(arquivo)) << (cor ? "coloured" : "plain");
  }
}

class TNulo final : public TGravador {
 public:
  bool Gravar(std::string_view) override { return true; }
};

class TTrechos final : public TRelatoTrocas {
 public:
  void Trecho(const TTrecho& trecho) override { texto += cli::FormatarPrevia(trecho, false); }
  std::string texto;
};

// A double-byte code page of a few characters, laid out as 932 lays them:
// 95 5C is 表, whose second byte is a backslash on its own.
const TCodigoLegado& Duplo() {
  static const TCodigoLegado legado = [] {
    TPaginaCodigo p;
    p.nome = "cp932";
    for (unsigned b = 0; b < 256; ++b) p.caracteres[b] = b < 0x80 ? b : kSemCaractere;
    p.caracteres[0xB1] = 0xFF71;  // ｱ
    TDuplos duplos;
    for (unsigned b = 0x81; b <= 0x9F; ++b) duplos.lider[b] = true;
    for (unsigned b = 0x40; b <= 0xFC; ++b) duplos.segundo[b] = b != 0x7F;
    p.duplos = duplos;
    p.pares.assign(256 * 256, kSemCaractere);
    p.pares[0x95 * 256 + 0x5C] = U'\u8868';  // 表
    p.pares[0x82 * 256 + 0xA0] = U'\u3042';  // あ
    return TCodigoLegado(p);
  }();
  return legado;
}

// Each case through the rewrite itself with its report attached, in pieces
// of every size from one byte, as a file's blocks would cut it: what the
// preview prints is the rewrite's own account of what it changes.
TEST(Previa, RelatoDaReescrita) {
  struct Caso {
    const char* nome;
    std::string texto;
    std::string localizar, substituir;
    std::string esperado;
    TCodificacao codificacao = TCodificacao::Utf8;
    std::size_t marca = 0;
    const TCodigoLegado* legado = nullptr;
  };
  const std::string longa(5000, 'a');
  const std::vector<Caso> casos = {
      {"one line", "a\nb int c\nd\n", "int", "long", "-2: b int c\n+2: b long c\n"},
      {"two on a line", "x\nint int\n", "int", "long", "-2: int int\n+2: long long\n"},
      {"lines apart", "int\nb\nint\n", "int", "long", "-1: int\n+1: long\n-3: int\n+3: long\n"},
      {"search joins lines", "a\r\nb\r\nc\r\nd\r\ne\r\n", "b\r\nc", "x", "-2: b\n-3: c\n+2: x\n"},
      {"lone breaks read as the model reads them", "a\nb\rc\nd\n", "b\r\nc", "x", "-2: b\n-3: c\n+2: x\n"},
      {"a line removed", "a\nb\nc\n", "b\r\n", "", "-2: b\n-3: c\n+2: c\n"},
      {"the last line removed", "a\nb", "b\r\n", "", "-2: b\n"},
      {"replacement adds a line", "a\nb\nc\n", "b", "x\ny", "-2: b\n+2: x\n+3: y\n"},
      {"lines after a change renumbered", "b\nab\n", "b", "x\ny",
       "-1: b\n+1: x\n+2: y\n-2: ab\n+3: ax\n+4: y\n"},
      {"a change reaching into the next line", "ab\ncd\n", "b\r\nc", "-", "-1: ab\n-2: cd\n+1: a-d\n"},
      {"last line without a break", "a\nint", "int", "long", "-2: int\n+2: long\n"},
      {"the break taken at the end", "a\nint", "int\r\n", "long", "-2: int\n+2: long\n"},
      {"long line", longa + "int\n", "int", "long",
       "-1: \xE2\x80\xA6" + std::string(256, 'a') + "int\n+1: \xE2\x80\xA6" + std::string(256, 'a') +
           "long\n  (linha de 5004 bytes, mostrada em parte)\n"},
      {"UTF-16",
       "\xFF\xFE"
       "a\0\r\0\n\0i\0n\0t\0 \0\xE9\0\r\0\n\0"s,
       "int", "long", "-2: int \xC3\xA9\n+2: long \xC3\xA9\n", TCodificacao::Utf16Le, 2},
      {"UTF-8, a stray byte", "int \xE9\n", "int", "long", "-1: int \xEF\xBF\xBD\n+1: long \xEF\xBF\xBD\n"},
      {"code page: its own characters", "\xB1 int \x95\x5C\x82\xA0\n", "int", "long",
       "-1: \xEF\xBD\xB1 int \xE8\xA1\xA8\xE3\x81\x82\n+1: \xEF\xBD\xB1 long \xE8\xA1\xA8\xE3\x81\x82\n",
       TCodificacao::Legada, 0, &Duplo()},
      {"code page: no match on a second byte", "\x95\x5C\\\n", "\\", "/",
       "-1: \xE8\xA1\xA8\\\n+1: \xE8\xA1\xA8/\n", TCodificacao::Legada, 0, &Duplo()},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const TCodigoLegado& legado = caso.legado ? *caso.legado : CodigoLegado(TPedidoCodificacao::Cp1252);
    TReescritaCodificada fluxo(caso.localizar, caso.substituir, {true, false});
    ASSERT_TRUE(fluxo.Preparar(caso.codificacao, caso.marca, legado, false));
    for (std::size_t passo : {std::size_t{1}, std::size_t{3}, caso.texto.size()}) {
      TTrechos relato;
      TNulo nulo;
      fluxo.Relatar(&relato);
      fluxo.Comecar(nulo);
      for (std::size_t i = 0; i < caso.texto.size(); i += passo)
        ASSERT_TRUE(fluxo.Processar(std::string_view(caso.texto).substr(i, passo)));
      ASSERT_TRUE(fluxo.Terminar());
      EXPECT_EQ(relato.texto, caso.esperado) << "pieces of " << passo;
    }
  }
}

#ifndef _WIN32
// A file met again by another name is counted and shown once, as it is
// rewritten once; a file the rewrite would refuse is refused.
TEST(Previa, UmaVezPorArquivoERecusasDaReescrita) {
  TempDir dir;
  dir.Write("a.txt", "int\n");
  ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "b.txt").c_str()), 0);
  ASSERT_EQ(::symlink("a.txt", (dir / "c.txt").c_str()), 0);
  TSessaoReescrita sessao;
  TColeta coleta(false);
  std::vector<TResultadoReescrita> resultados;
  for (const char* nome : {"a.txt", "b.txt", "c.txt"})
    resultados.push_back(PreverArquivo(sessao, dir / nome, "int", "long", {true, true}, coleta).resultado);
  EXPECT_EQ(resultados, (std::vector<TResultadoReescrita>{TResultadoReescrita::Reescrito,
                                                          TResultadoReescrita::JaReescrito,
                                                          TResultadoReescrita::JaReescrito}));
  EXPECT_EQ(coleta.texto, "-1: int\n+1: long\n");
  EXPECT_EQ(coleta.arquivos, 1);

  dir.Write("leitura.txt", "int\n");
  ASSERT_EQ(::chmod((dir / "leitura.txt").c_str(), 0444), 0);
  EXPECT_THROW(PreverArquivo(sessao, dir / "leitura.txt", "int", "long", {true, true}, coleta), TErro);
  // A text the code page cannot hold.
  dir.Write("legada.txt", "caf\xE9 int\n");
  EXPECT_THROW(PreverArquivo(sessao, dir / "legada.txt", "int", "\xE2\x98\x83", {true, true}, coleta), TErro);
  EXPECT_EQ(coleta.texto, "-1: int\n+1: long\n");
}

#endif

}  // namespace
