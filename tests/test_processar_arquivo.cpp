/*
 * Runs ProcessarArquivo on one file at a time and checks the new bytes, the backup, the status
 * texts and the error message. Processa gathers what the run reports in a Resultado, which
 * Anotador fills through the observer calls, while the message of a TErro goes into its erro
 * field. ContarOcorrencias goes through Executar in counting mode instead, so tests can compare a
 * dry run with the real one on the same file. The cases cover line breaks, letter case, binary
 * content, encodings, and reads or writes that are made to fail part-way.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalogs/erro.h"
#include "engine/execucao/codificacao_arquivo.h"
#include "engine/execucao/processar.h"
#include "engine/texto/binario.h"
#include "platform/seam.h"
#include "support/falhas.h"
#include "support/processar_arquivo.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/utf16.h"
#else
#include <sys/stat.h>
#endif

namespace {

using namespace std::string_literals;

TParametrosProcessamento Parametros(const TempDir& dir, std::string localizar, std::string substituir) {
  TParametrosProcessamento p;
  p.Dir = dir.path();
  p.Filtro = "*";
  p.Localizar = std::move(localizar);
  p.Substituir = std::move(substituir);
  p.CaseSensitive = true;
  return p;
}

struct Resultado {
  std::string erro;
  std::optional<std::string> feito;  // what the run said of the file
  // Stays empty when no count was reported, which sets a binary file apart from one with zero
  // occurrences.
  std::optional<std::size_t> ocorrencias;
  std::vector<std::string> status;
};

class Anotador final : public TObservadorExecucao {
 public:
  explicit Anotador(Resultado& r) : r_(r) {}
  void Iniciado(const std::string&, std::size_t, std::size_t) override {}
  void Reescrito(const std::string&, const std::string&) override { r_.feito = "reescrito"; }
  void Binario(const std::string&) override { r_.feito = "binario"; }
  void Ignorado(const std::string&, TMotivoIgnorado) override { r_.feito = "ignorado"; }
  void Contado(const std::string&, std::size_t n, const std::string&) override { r_.ocorrencias = n; }

 private:
  Resultado& r_;
};

Resultado Processa(const TParametrosProcessamento& p, const std::string& nome) {
  Resultado r;
  Anotador anotador(r);
  // What was noted before an error is kept: the status list and feito fill up during the call, and
  // r is returned after the catch.
  try {
    ProcessarArquivo(
        p, nome, [&](const std::string& s) { r.status.push_back(s); }, &anotador);
  } catch (const TErro& erro) {
    r.erro = erro.Mensagem();
  }
  return r;
}

// A dry run over that one file: its name is the filter.
std::optional<std::size_t> ContarOcorrencias(TParametrosProcessamento p, const std::string& nome) {
  Resultado r;
  Anotador anotador(r);
  // p is a copy, so the caller's filter stays as it was. A TErro is not caught here; the encoding
  // test relies on that.
  p.Filtro = nome;
  Executar(
      p, [](const std::string&) { return true; }, [](const std::string&) {}, anotador, TModoExecucao::Contar);
  return r.ocorrencias;
}

TEST(ProcessarArquivo, ReescreveComQuebrasCrLf) {
  // A CR, an LF and a CR LF pair each count as one break: in "a\n\rb" the LF and the CR make two.
  // Text that does not end in a break gains one, but an empty file stays empty. The search sees
  // the breaks already converted, so "a\r\nb" is found in "a\nb", and a lone LF or CR in the
  // replacement comes out as CR LF.
  struct Caso {
    std::string antes, localizar, substituir, depois;
  } casos[] = {
      {"a\r\nb\r\n", "zzz", "y", "a\r\nb\r\n"},
      {"a\nb", "zzz", "y", "a\r\nb\r\n"},
      {"a\n\rb\rc\r\r\n", "zzz", "y", "a\r\n\r\nb\r\nc\r\n\r\n"},
      {"", "zzz", "y", ""},
      {"a\nb", "a\r\nb", "c", "c\r\n"},
      {"xay\n", "a", "\n", "x\r\ny\r\n"},
      {"xay", "a", "\r", "x\r\ny\r\n"},
      {"um velho, dois velhos\n", "velho", "novo", "um novo, dois novos\r\n"},
      {"só ações\n", "ç", "c", "só acões\r\n"},
      // A NUL beyond the start that is examined is an ordinary byte.
      {std::string(kInicioExaminado, 'a') + "\0b\nz"s, "z", "y",
       std::string(kInicioExaminado, 'a') + "\0b\r\ny\r\n"s},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.antes.substr(0, 40));
    TempDir dir;
    dir.Write("a.txt", caso.antes);
    Resultado r = Processa(Parametros(dir, caso.localizar, caso.substituir), "a.txt");
    EXPECT_EQ(r.erro, "");
    EXPECT_EQ(r.feito, "reescrito");
    EXPECT_EQ(dir.Read("a.txt"), caso.depois);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
  }
}

TEST(ProcessarArquivo, CaixaConformeOpcao) {
  TempDir dir;
  dir.Write("a.txt", "Abc ABC abc\n");
  TParametrosProcessamento p = Parametros(dir, "abc", "x");
  Processa(p, "a.txt");
  EXPECT_EQ(dir.Read("a.txt"), "Abc ABC x\r\n");
  p.CaseSensitive = false;
  // This run starts from the first one's output; the CR LF already there is not doubled.
  Processa(p, "a.txt");
  EXPECT_EQ(dir.Read("a.txt"), "x x x\r\n");
}

TEST(ProcessarArquivo, StatusMostraOCaminhoEVoltaAoRepousoMesmoComErro) {
  TempDir dir;
  dir.Write("a.txt", "x");
  std::string caminho = dir / "a.txt";
  EXPECT_EQ(Processa(Parametros(dir, "x", "y"), "a.txt").status,
            (std::vector<std::string>{"Processando: " + caminho, ""}));

  Resultado falta = Processa(Parametros(dir, "x", "y"), "falta.txt");
  EXPECT_EQ(falta.erro, "Unable to open file \"" + (dir / "falta.txt") + "\"");
  EXPECT_EQ(falta.status, (std::vector<std::string>{"Processando: " + (dir / "falta.txt"), ""}));
}

TEST(ProcessarArquivo, BackupGuardaOsBytesAntigosESubstituiOAnterior) {
  TempDir dir;
  dir.Write("a.txt", "velho\nsem quebra final");
  dir.Write("a.txt.bak", "backup anterior");
  dir.Write("v.txt", "");
  // The search text occurs in neither file, yet both get a backup, the empty one included.
  TParametrosProcessamento p = Parametros(dir, "nada", "y");
  p.Backup = true;
  EXPECT_EQ(Processa(p, "a.txt").erro, "");
  EXPECT_EQ(Processa(p, "v.txt").erro, "");
  EXPECT_EQ(dir.Read("a.txt.bak"), "velho\nsem quebra final");
  EXPECT_EQ(dir.Read("a.txt"), "velho\r\nsem quebra final\r\n");
  EXPECT_EQ(dir.Read("v.txt.bak"), "");
  EXPECT_EQ(dir.Read("v.txt"), "");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt", "a.txt.bak", "v.txt", "v.txt.bak"}));
}

TEST(ProcessarArquivo, BinarioFicaIntocado) {
  // In the second case the NUL is the last byte examined, at index kInicioExaminado - 1; one
  // position further, in ReescreveComQuebrasCrLf, the file is text.
  const std::string casos[] = {
      "ab\0cd\nef"s,
      std::string(kInicioExaminado - 1, 'a') + "\0\n"s,
      "a\0\n\0"s,              // UTF-16 LE without a mark
      "\xFE\xFF\0a\0\0\0\n"s,  // UTF-16 BE holding a NUL character
      "\xFF\xFE\0\0a\0\0\0"s,  // UTF-32 LE
      "\0\0\xFE\xFF\0\0\0a"s,  // UTF-32 BE
  };
  for (const std::string& bytes : casos) {
    TempDir dir;
    dir.Write("b.bin", bytes);
    // Each case holds the byte 'a' and backups are on, so a rewrite or a backup of a binary file
    // would show below.
    TParametrosProcessamento p = Parametros(dir, "a", "zz");
    p.Backup = true;
    Resultado r = Processa(p, "b.bin");
    EXPECT_EQ(r.erro, "");
    EXPECT_EQ(r.feito, "binario");
    EXPECT_EQ(r.status.back(), "");
    EXPECT_EQ(dir.Read("b.bin"), bytes);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"b.bin"});
    EXPECT_EQ(ContarOcorrencias(p, "b.bin"), std::nullopt);
  }
  // A UTF-8 byte-order mark is text like any other.
  EXPECT_FALSE(
      PareceBinario("\xEF\xBB\xBF"
                    "abc\r\n"));
}

// A file whose encoding cannot take the search or the replacement, or whose
// UTF-16 is broken, fails before anything is written: no backup, no
// temporary file, the same bytes; its dry run fails the same way.
TEST(ProcessarArquivo, CodificacaoQueNaoServeFalhaSemTocarNoArquivo) {
  const std::string pagina = CodigoLegado(TPedidoCodificacao::Automatica).Nome();
  const std::string naoCabe = "O texto não pode ser gravado na codificação do arquivo @ (" + pagina + ").";
  // In the first two cases characters of "Łódź" do not fit the code page, once as replacement and
  // once as search. Broken UTF-16 means here a high surrogate D800 with no partner, an odd byte
  // left at the end (00 61 00 after the mark), and a lone low surrogate DC00 after 300000 bytes of
  // valid text.
  struct Caso {
    std::string bytes, localizar, substituir, erro;
  } casos[] = {
      {"Rua S\xE3o Paulo\r\n", "São", "Łódź", naoCabe},
      {"Rua S\xE3o Paulo\r\n", "Łódź", "x", naoCabe},
      {std::string(200000, 'a') + "\xE3", "ã", "☃", naoCabe},  // known only at the end of the file
      {"\xFF\xFE"
       "a\0\0\xD8"s,
       "a", "b", "O arquivo @ não é texto UTF-16 LE válido."},
      {"\xFE\xFF\0a\0"s, "a", "b", "O arquivo @ não é texto UTF-16 BE válido."},
      {"\xFF\xFE"s + std::string(300000, 'a') + "\0\xDC"s, "a", "b",
       "O arquivo @ não é texto UTF-16 LE válido."},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.erro);
    TempDir dir;
    dir.Write("a.txt", caso.bytes);
    TParametrosProcessamento p = Parametros(dir, caso.localizar, caso.substituir);
    p.Backup = true;
    std::string erro = caso.erro;
    erro.replace(erro.find('@'), 1, dir / "a.txt");
    EXPECT_EQ(Processa(p, "a.txt").erro, erro);
    EXPECT_EQ(dir.Read("a.txt"), caso.bytes);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
    EXPECT_THROW(ContarOcorrencias(p, "a.txt"), TErro);
  }
}

// UTF-8 text with a stray byte (an é an old editor saved as E9) is UTF-8 to
// a search or replacement beyond ASCII: found, written in UTF-8, the stray
// byte copied as it is. Text with no UTF-8 character of several bytes is
// still the code page's, and so is every file to an ASCII search.
TEST(ProcessarArquivo, Utf8ComBytesAvulsosEUtf8ParaBuscaAlemDoAscii) {
  const std::string muitos(200000, 'a');  // past the first block read
  // In "Olá caf\xE9" the search is ASCII but the replacement "bebé" is not, which is enough to
  // treat the file as UTF-8; the E9 stays behind the new word. In the last case both are ASCII, so
  // STRASSE matches the six bytes of Straße in the code page, and the UTF-8 bytes of "coração"
  // pass through unchanged.
  struct Caso {
    std::string bytes, localizar, substituir;
    bool caixa;
    std::string esperado;
  } casos[] = {
      {"Olá, coração caf\xE9\n", "coração", "amor", true, "Olá, amor caf\xE9\r\n"},
      {"Olá, coração caf\xE9\n", "olá", "Até", false, "Até, coração caf\xE9\r\n"},
      {"Olá caf\xE9\n", "caf", "bebé", true, "Olá bebé\xE9\r\n"},
      {"caf\xE9 " + muitos + " coração\n", "coração", "amor", true, "caf\xE9 " + muitos + " amor\r\n"},
      {"coração " + muitos + " caf\xE9\n", "coração", "amor", true, "amor " + muitos + " caf\xE9\r\n"},
      // Windows-1252 through and through.
      {"a\xE7\xE3o caf\xE9\n", "ação", "x", true, "x caf\xE9\r\n"},
      // ASCII: the code page, whose ß folds to SS.
      {"Stra\xDF"
       "e coração\n",
       "STRASSE", "rua", false, "rua coração\r\n"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(testing::PrintToString(caso.bytes.substr(0, 40)) + " " + caso.localizar);
    TempDir dir;
    dir.Write("a.txt", caso.bytes);
    TParametrosProcessamento p = Parametros(dir, caso.localizar, caso.substituir);
    p.CaseSensitive = caso.caixa;
    // Counted first, as the rewrite removes the occurrence; the dry run must settle on the same
    // encoding as the real run.
    EXPECT_EQ(ContarOcorrencias(p, "a.txt"), 1u);
    EXPECT_EQ(Processa(p, "a.txt").erro, "");
    EXPECT_EQ(dir.Read("a.txt"), caso.esperado);
  }
}

TEST(ProcessarArquivo, BackupQueFalhaTerminaAntesDeTocarNoArquivo) {
  const std::string conteudo(100000, 'a');
  struct Caso {
    const char* nome;
    // Empty for the case that injects no fault and makes the old backup read-only instead.
    std::optional<FalhaNoSeam::Tipo> falha;
    std::string erro;  // "@" stands for the backup's path
  } casos[] = {
      {"backup somente leitura", std::nullopt, "Unable to create file \"@\""},
      {"leitura falha no meio", FalhaNoSeam::Leitura, "Stream read error"},
      {"gravacao falha no meio", FalhaNoSeam::Gravacao, "Stream write error"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TempDir dir;
    dir.Write("a.txt", conteudo);
    dir.Write("a.txt.bak", "backup anterior");
    if (!caso.falha) SomenteLeitura(dir / "a.txt.bak");
    TParametrosProcessamento p = Parametros(dir, "a", "b");
    p.Backup = true;
    Resultado r;
    {
      // The fault lasts only for this block; the checks after it read the folder again and must
      // not hit it.
      std::optional<FalhaNoSeam> falha;
      if (caso.falha) falha.emplace(*caso.falha, 20000);
      r = Processa(p, "a.txt");
    }
    std::string esperado = caso.erro;
    if (auto at = esperado.find('@'); at != std::string::npos) esperado.replace(at, 1, dir / "a.txt.bak");
    EXPECT_EQ(r.erro, esperado);
    EXPECT_EQ(r.status.back(), "");
    EXPECT_EQ(dir.Read("a.txt"), conteudo);
    // The old backup survives all three failures, so a new one cut short neither replaces it nor
    // stays beside it.
    EXPECT_EQ(dir.Read("a.txt.bak"), "backup anterior");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt", "a.txt.bak"}));
  }

  TempDir dir;
  TParametrosProcessamento p = Parametros(dir, "a", "b");
  p.Backup = true;
  // With backups on, a missing file still gives the message for opening the file itself, and no
  // empty backup is left.
  EXPECT_EQ(Processa(p, "falta.txt").erro, "Unable to open file \"" + (dir / "falta.txt") + "\"");
  EXPECT_TRUE(dir.List().empty());
}

TEST(ProcessarArquivo, LeituraQueFalhaNoMeioNaoReescreve) {
  TempDir dir;
  const std::string conteudo(200000, 'a');
  dir.Write("a.txt", conteudo);
  Resultado r;
  {
    // Backup is not turned on, so the read that fails belongs to the rewrite. The block ends the
    // fault before the checks.
    FalhaNoSeam falha(FalhaNoSeam::Leitura, 100000);
    r = Processa(Parametros(dir, "a", "b"), "a.txt");
  }
  EXPECT_EQ(r.erro, "Stream read error");
  EXPECT_EQ(dir.Read("a.txt"), conteudo);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
}

TEST(ContarOcorrencias, ContaNoTextoComQuebrasCrLfSemGravar) {
  TempDir dir;
  dir.Write("a.txt", "a\nb a\nb\n");
  // The file holds only LF, but the count works on converted breaks, so the CR LF search matches
  // twice.
  EXPECT_EQ(ContarOcorrencias(Parametros(dir, "a\r\nb", "x"), "a.txt"), 2u);
  // Nothing found is reported as 0, not as a missing count.
  EXPECT_EQ(ContarOcorrencias(Parametros(dir, "aa", ""), "a.txt"), 0u);
  TParametrosProcessamento semCaixa = Parametros(dir, "A", "");
  semCaixa.CaseSensitive = false;
  EXPECT_EQ(ContarOcorrencias(semCaixa, "a.txt"), 2u);
  EXPECT_EQ(dir.Read("a.txt"), "a\nb a\nb\n");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
}

}  // namespace
