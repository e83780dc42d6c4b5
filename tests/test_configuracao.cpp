/*
 * Checks loading and saving of an INI settings file against four window inputs, for which a small
 * recording class stands in. Loading fills a unique_ptr with the file's memory image and copies
 * four values from section Geral into the inputs. Saving goes the other way, asks the inputs one
 * at a time, and releases the image once it has succeeded. A save that fails throws and keeps the
 * image; a null pointer turns the save into a no-op, which is how a failed load protects the file.
 * Results are compared with the exact bytes on disk, so line ends, section order and spelling
 * count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogs/erro.h"
#include "platform/files.h"
#include "platform/seam.h"
#include "settings/arquivo_ini.h"
#include "settings/configuracao.h"
#include "support/falhas.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/utf16.h"
#else
#include <sys/stat.h>
#endif

namespace {

// The window's four inputs; remembers which of them the save asked for.
class Entradas : public IEntradasSalvas {
 public:
  // Starting values differ from what an absent file loads ("", "*.*", true, false), so an input
  // the load skipped shows up in the checks.
  std::string dir = "(inicial)";
  std::string filtro = "(inicial)";
  bool backup = false;
  bool caso = true;
  // Mutable because the const getters append to it; the order of the names is the order of the
  // questions.
  mutable std::vector<std::string> lidas;

  std::string TextoDir() const override { return Ler("Dir", dir); }
  void DefinirTextoDir(const std::string& texto) override { dir = texto; }
  std::string TextoFiltro() const override { return Ler("Filtro", filtro); }
  void DefinirTextoFiltro(const std::string& texto) override { filtro = texto; }
  bool BackupMarcado() const override { return Ler("Backup", backup); }
  void MarcarBackup(bool marcado) override { backup = marcado; }
  bool CaseSensitiveMarcado() const override { return Ler("CaseSensitive", caso); }
  void MarcarCaseSensitive(bool marcado) override { caso = marcado; }

 private:
  template <typename T>
  T Ler(const char* nome, T valor) const {
    // Records the question before answering it, so an input whose write then fails is still
    // listed. The setters record nothing, which leaves a load invisible here.
    lidas.push_back(nome);
    return valor;
  }
};

std::string Crlf(const std::vector<std::string>& linhas) {
  std::string texto;
  // The last line gets its CR LF too, and an empty string yields a blank line.
  for (const std::string& linha : linhas) texto += linha + "\r\n";
  return texto;
}

TEST(Configuracao, CaminhoTrocaAExtensaoPorIni) {
  // Only a dot inside the last path component, and not its first character, starts an extension.
  // In "C:\My.Apps\tool" the dot belongs to the folder, so ".ini" is appended; "tool.beta.exe"
  // loses just ".exe". Slash, backslash and the drive's colon all end a folder part.
  const std::pair<const char*, const char*> casos[] = {
      {"C:\\Apps\\tool.exe", "C:\\Apps\\tool.ini"},
      {"C:\\Apps\\tool.beta.exe", "C:\\Apps\\tool.beta.ini"},
      {"C:\\Apps\\tool", "C:\\Apps\\tool.ini"},
      {"C:\\My.Apps\\tool", "C:\\My.Apps\\tool.ini"},
      {"C:\\Apps\\.tool", "C:\\Apps\\.tool.ini"},
      {"/opt/my.apps/zr", "/opt/my.apps/zr.ini"},
      {"/opt/.zr", "/opt/.zr.ini"},
      {".zr", ".zr.ini"},
      {"zr.exe", "zr.ini"},
      {"C:zr.exe", "C:zr.ini"},
      {"D:", "D:.ini"},
      {"C:\\Apps\\tool.", "C:\\Apps\\tool.ini"},
  };
  for (const auto& [executavel, esperado] : casos) EXPECT_EQ(CaminhoConfiguracao(executavel), esperado);
}

TEST(Configuracao, PrimeiraExecucaoCriaOArquivoPadrao) {
  TempDir dir;
  const std::string caminho = dir / "configura\xC3\xA7\xC3\xA3o.ini";
  std::unique_ptr<TArquivoIni> fini;
  Entradas entradas;
  CarregarConfiguracao(fini, entradas, caminho);
  ASSERT_TRUE(fini);
  EXPECT_EQ(entradas.dir, "");
  EXPECT_EQ(entradas.filtro, "*.*");
  EXPECT_TRUE(entradas.backup);
  EXPECT_FALSE(entradas.caso);
  // The defaults exist only in memory at this point; loading creates no file.
  EXPECT_TRUE(dir.List().empty());

  SalvarConfiguracao(fini, entradas);
  EXPECT_FALSE(fini);
  const std::string esperado = Crlf({"[Geral]", "Dir=", "Filtro=*.*", "Backup=1", "CaseSensitive=0"});
  // With the CR LF of each line: 9 + 6 + 12 + 10 + 17 = 54.
  EXPECT_EQ(esperado.size(), 54u);
  EXPECT_EQ(ReadBytes(caminho), esperado);
  // Each input is asked once, in the order in which the keys are written.
  EXPECT_EQ(entradas.lidas, (std::vector<std::string>{"Dir", "Filtro", "Backup", "CaseSensitive"}));
}

TEST(Configuracao, ArquivoExistenteVoltaReorganizado) {
  TempDir dir;
  // Section and key names match whatever their case, and the first of two equal sections wins:
  // CaseSensitive=1 stands in the second one, so the load below still gives false.
  dir.Write("c.ini", Crlf({"; configuracao", "foo=bar", "", "[geral]", "dir = C:\\Dados", "FILTRO='*.txt'",
                           "backup=true", "lixo", ";nota", "[Outra]", "x=1", "[Geral]", "CaseSensitive=1"}));
  std::unique_ptr<TArquivoIni> fini;
  Entradas entradas;
  CarregarConfiguracao(fini, entradas, dir / "c.ini");
  EXPECT_EQ(entradas.dir, "C:\\Dados");
  EXPECT_EQ(entradas.filtro, "'*.txt'");
  // "true" does not begin with 1, so it loads as false.
  EXPECT_FALSE(entradas.backup);
  EXPECT_FALSE(entradas.caso);

  SalvarConfiguracao(fini, entradas);
  // The rewrite keeps comments and the spelling of existing keys, trims around "=", and turns a
  // line without "=" into one with an empty key ("=lixo"). The old blank line goes, and one is put
  // between sections. The missing CaseSensitive joins the first section; the second keeps its 1.
  EXPECT_EQ(dir.Read("c.ini"), Crlf({"; configuracao", "foo=bar", "[geral]", "dir=C:\\Dados",
                                     "FILTRO='*.txt'", "backup=0", "=lixo", ";nota", "CaseSensitive=0", "",
                                     "[Outra]", "x=1", "", "[Geral]", "CaseSensitive=1"}));
}

TEST(Configuracao, ValoresLidos) {
  struct Caso {
    const char* nome;
    std::string arquivo;
    std::string dir;
    std::string filtro;
    bool backup;
    bool caso;
  };
  // An empty Filtro stays empty, as "*.*" replaces only an absent key, yet an empty Backup still
  // gives its default, true. Blanks inside the brackets are part of the section's name, so
  // Backup=0 under "[ Geral ]" is not seen.
  const Caso casos[] = {
      {"vazios presentes", "[Geral]\r\nBackup=\r\nFiltro=\r\nDir=\r\n", "", "", true, false},
      {"secao com brancos nao e Geral", "[ Geral ]\r\nDir=x\r\nBackup=0\r\n", "", "*.*", true, false},
      {"# nao comenta", "[Geral]\r\n#Dir=C:\\x\r\n#x=1\r\n", "", "*.*", true, false},
      {"brancos em volta somem, os de dentro ficam", "[Geral]\r\n Dir =\t C:\\a  b \t\r\nFiltro= *.t t \r\n",
       "C:\\a  b", "*.t t", true, false},
      {"primeiro byte decide", "[Geral]\nBackup=0\nCaseSensitive=1x\n", "", "*.*", false, true},
      {"marca utf-8", "\xEF\xBB\xBF[Geral]\nDir=\xC3\xA1\n", "\xC3\xA1", "*.*", true, false},
  };
  for (const Caso& caso : casos) {
    TempDir dir;
    dir.Write("c.ini", caso.arquivo);
    std::unique_ptr<TArquivoIni> fini;
    Entradas entradas;
    CarregarConfiguracao(fini, entradas, dir / "c.ini");
    EXPECT_EQ(entradas.dir, caso.dir) << caso.nome;
    EXPECT_EQ(entradas.filtro, caso.filtro) << caso.nome;
    EXPECT_EQ(entradas.backup, caso.backup) << caso.nome;
    EXPECT_EQ(entradas.caso, caso.caso) << caso.nome;
  }
}

TEST(Configuracao, ArquivosGravados) {
  struct Caso {
    const char* nome;
    std::string antes;
    std::string dir;
    std::string filtro;
    std::string depois;
  };
  // Input lines ending in a bare LF come back with CR LF, while a UTF-8 mark at the start is kept.
  const Caso casos[] = {
      {"secao com brancos ganha uma Geral no fim", "[ Geral ]\r\nDir=x\r\n", "d", "*.*",
       Crlf({"[ Geral ]", "Dir=x", "", "[Geral]", "Dir=d", "Filtro=*.*", "Backup=1", "CaseSensitive=0"})},
      {"marca utf-8 mantida", "\xEF\xBB\xBF[Geral]\nDir=a\n", "b", "*.*",
       "\xEF\xBB\xBF" + Crlf({"[Geral]", "Dir=b", "Filtro=*.*", "Backup=1", "CaseSensitive=0"})},
      {"# e uma chave", "[Geral]\n#x=1\n", "", "*.*",
       Crlf({"[Geral]", "#x=1", "Dir=", "Filtro=*.*", "Backup=1", "CaseSensitive=0"})},
      // The later writes re-read what the earlier ones wrote, trimmed.
      {"brancos das entradas nao chegam ao arquivo", "", "  C:\\a  b\t", " *.t t ",
       Crlf({"[Geral]", "Dir=C:\\a  b", "Filtro=*.t t", "Backup=1", "CaseSensitive=0"})},
  };
  for (const Caso& caso : casos) {
    TempDir dir;
    dir.Write("c.ini", caso.antes);
    std::unique_ptr<TArquivoIni> fini;
    Entradas entradas;
    CarregarConfiguracao(fini, entradas, dir / "c.ini");
    // Set after the load, which would overwrite them. Backup and CaseSensitive are left as loaded,
    // and no case's file holds them, hence 1 and 0 in every expected file.
    entradas.dir = caso.dir;
    entradas.filtro = caso.filtro;
    SalvarConfiguracao(fini, entradas);
    EXPECT_EQ(dir.Read("c.ini"), caso.depois) << caso.nome;
  }
}

// The save stops at its first write, Dir: the other inputs are never asked
// for, the object stays, and its memory image keeps the new Dir.
void EsperarParadaNoDir(std::unique_ptr<TArquivoIni>& fini, Entradas& entradas, const std::string& mensagem) {
  entradas.dir = "novo";
  entradas.lidas.clear();
  EXPECT_EQ(MensagemDe([&] { SalvarConfiguracao(fini, entradas); }), mensagem);
  EXPECT_EQ(entradas.lidas, std::vector<std::string>{"Dir"});
  // Guards the dereference below; a failure here leaves this helper only, and the calling test
  // goes on.
  ASSERT_TRUE(fini);
  EXPECT_EQ(fini->LerTexto("Geral", "Dir", ""), "novo");
}

TEST(Configuracao, CaminhoQueEPastaContaComoAusenteENaoPodeSerGravado) {
  TempDir dir;
  dir.MakeFolder("c.ini");
  std::unique_ptr<TArquivoIni> fini;
  Entradas entradas;
  CarregarConfiguracao(fini, entradas, dir / "c.ini");
  EXPECT_EQ(entradas.filtro, "*.*");
  EsperarParadaNoDir(fini, entradas, "Unable to create file \"" + (dir / "c.ini") + "\"");
  // The folder is still there and the failed save left no file beside it.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"c.ini"});
}

TEST(Configuracao, PastaQueNaoPodeSerCriada) {
  TempDir dir;
  // A plain file stands where the parent folder would have to be, so creating that folder must
  // fail. The load does not mind and the error comes with the first write.
  dir.Write("arquivo", "");
  const std::string pasta = (dir / "arquivo") + plat::kSeparator;
  std::unique_ptr<TArquivoIni> fini;
  Entradas entradas;
  CarregarConfiguracao(fini, entradas, pasta + "c.ini");
  EsperarParadaNoDir(fini, entradas, "Could not create directory \"" + pasta + "\"");
}

TEST(Configuracao, ArquivoSomenteLeituraCarregaMasNaoGrava) {
  TempDir dir;
  const std::string original = "[Geral]\r\nDir=C:\\x\r\n";
  dir.Write("c.ini", original);
  SomenteLeitura(dir / "c.ini");
  std::unique_ptr<TArquivoIni> fini;
  Entradas entradas;
  CarregarConfiguracao(fini, entradas, dir / "c.ini");
  EXPECT_EQ(entradas.dir, "C:\\x");
  EsperarParadaNoDir(fini, entradas, "Unable to create file \"" + (dir / "c.ini") + "\"");
  EXPECT_EQ(dir.Read("c.ini"), original);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"c.ini"});
}

#ifdef _WIN32
TEST(ConfiguracaoWindows, ArquivoOcultoOuDeSistemaCarregaMasNaoGrava) {
  for (DWORD atributo : {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM}) {
    TempDir dir;
    const std::string original = "[Geral]\r\nDir=C:\\x\r\n";
    dir.Write("c.ini", original);
    // Must succeed, or the save below would meet an ordinary file and go through.
    ASSERT_TRUE(SetFileAttributesW(plat::WidenPath(dir / "c.ini").c_str(), atributo));
    std::unique_ptr<TArquivoIni> fini;
    Entradas entradas;
    CarregarConfiguracao(fini, entradas, dir / "c.ini");
    EXPECT_EQ(entradas.dir, "C:\\x");
    EsperarParadaNoDir(fini, entradas, "Unable to create file \"" + (dir / "c.ini") + "\"");
    EXPECT_EQ(dir.Read("c.ini"), original);
    // Back to a normal file before `dir` goes out of scope.
    SetFileAttributesW(plat::WidenPath(dir / "c.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}
#endif

TEST(Configuracao, CargaQueFalhaNaoMudaNadaEOFechamentoNaoGrava) {
  struct Falha {
    static std::ptrdiff_t Ler(intptr_t, void*, std::size_t) { return -1; }
  };
  TempDir dir;
  const std::string original = "[Geral]\r\nDir=C:\\x\r\n";
  dir.Write("c.ini", original);
  // Starts with an object for another file, so the null check below proves that a failing load
  // drops the previous one. That file is never created, as the last listing shows.
  std::unique_ptr<TArquivoIni> fini = AbrirArquivoIni(dir / "outro.ini");
  Entradas entradas;
  plat::seam::calls.read = &Falha::Ler;
  std::string mensagem = MensagemDe([&] { CarregarConfiguracao(fini, entradas, dir / "c.ini"); });
  // The replaced read is shared by the whole process, so it is put back before any later check
  // reads a file.
  plat::seam::calls.read = plat::seam::System().read;
  EXPECT_EQ(mensagem, "Stream read error");
  EXPECT_FALSE(fini);
  EXPECT_EQ(entradas.dir, "(inicial)");
  EXPECT_EQ(entradas.filtro, "(inicial)");
  EXPECT_FALSE(entradas.backup);
  EXPECT_TRUE(entradas.caso);

  // With no object the save returns without asking the inputs, so values that were never loaded
  // cannot replace the user's file.
  SalvarConfiguracao(fini, entradas);
  EXPECT_TRUE(entradas.lidas.empty());
  EXPECT_EQ(dir.Read("c.ini"), original);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"c.ini"});
}

TEST(Configuracao, SemCaminhoUsaOArquivoAoLadoDoExecutavel) {
  const std::string caminho = CaminhoConfiguracao(plat::ExecutablePath());
  // An empty executable path would give just ".ini"; stopping here avoids writing that file into
  // the current folder.
  ASSERT_NE(caminho, ".ini");
  WriteBytes(caminho, "[Geral]\r\nDir=ao lado\r\n");
  std::unique_ptr<TArquivoIni> fini;
  Entradas entradas;
  CarregarConfiguracao(fini, entradas);
  // Removed before the checks, so a failed one leaves nothing beside the executable; the values
  // are already in memory.
  plat::RemoveFile(caminho);
  EXPECT_EQ(entradas.dir, "ao lado");
  ASSERT_TRUE(fini);
  EXPECT_EQ(fini->NomeArquivo, caminho);
}

}  // namespace
