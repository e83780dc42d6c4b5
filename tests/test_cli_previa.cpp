// The preview's lines against golden files, plain and coloured: files in
// UTF-8, Windows-1252 and UTF-16, and a line too long to show whole.
#include <gtest/gtest.h>

#include <string>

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

std::string Previa(bool cor) {
  TempDir dir;
  dir.Write("utf8.txt", "uma ação int\nnada aqui\r\nint e INT\n");
  dir.Write("cp1252.txt", "caf\xE9 int\r\nsem\rint!\x1b[2J\n");
  dir.Write("utf16.txt", Utf16Le("int a\r\nb\r\nc int\r\n"));
  dir.Write("longa.txt", std::string(6000, 'a') + " int " + std::string(6000, 'b') + "\nint\n");
  dir.Write("binario.dat", "PK\x03\x04\0int"s);
  TOpcoesSubstituicao opcoes;
  opcoes.SubstituirTodas = true;
  opcoes.IgnorarCaixa = true;
  std::string saida;
  for (const char* nome : {"utf8.txt", "cp1252.txt", "utf16.txt", "longa.txt", "binario.dat"}) {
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
