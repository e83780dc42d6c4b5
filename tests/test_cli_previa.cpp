// The preview's lines against golden files, plain and coloured: files in
// UTF-8, Windows-1252 and UTF-16, and lines too long to show whole, with
// changes far into them, at both ends, across the read and write buffers'
// edges, in a line with no break at all, and inside multi-byte text.
// tests/fixtures/previa/conferir.py checks the golden files against the
// same files with Python's own replace.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "cli/previa_saida.h"
#include "engine/execucao/previa.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_literals;

class TColeta final : public TSaidaPrevia {
 public:
  explicit TColeta(bool cor) : cor_(cor) {}
  void Linha(const TLinhaPrevia& linha) override { texto += cli::FormatarPrevia(linha, cor_); }
  std::string texto;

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
  for (const char* nome : {"utf8.txt", "cp1252.txt", "utf16.txt", "longa.txt", "binario.dat", "meio.txt",
                           "pontas.txt", "sem_quebra.txt", "fronteiras.txt", "acentos.txt", "seguidas.txt"}) {
    TColeta coleta(cor);
    TPrevia previa = PreverArquivo(dir / nome, "int", "long", opcoes, {}, coleta);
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

}  // namespace
