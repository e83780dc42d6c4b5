#include "engine/execucao/reescrever.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const TOpcoesSubstituicao kTodas{true, false};

// Within one session the files of a folder reuse each other's old blocks:
// every file must still end up with exactly its own new bytes (a longer old
// file's bytes never trail a shorter new one), and nothing is left behind.
TEST(SessaoReescrita, ArquivosSeguidosFicamExatosESemSobras) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> arquivos = {{"1.txt", std::string(10000, 'a')},
                                                                     {"2.txt", "a"},
                                                                     {"3.txt", ""},
                                                                     {"4.txt", std::string(5000, 'b') + "a"}};
  for (const auto& [nome, bytes] : arquivos) dir.Write(nome, bytes);
  {
    TSessaoReescrita sessao;
    for (int volta = 0; volta < 2; ++volta)
      for (const auto& [nome, bytes] : arquivos) ReescreverArquivo(dir / nome, "a", "", kTodas);
    EXPECT_EQ(dir.Read("1.txt"), "\r\n");
    EXPECT_EQ(dir.Read("2.txt"), "\r\n");
    EXPECT_EQ(dir.Read("3.txt"), "");
    EXPECT_EQ(dir.Read("4.txt"), std::string(5000, 'b') + "\r\n");
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"1.txt", "2.txt", "3.txt", "4.txt"}));
}

TEST(SessaoReescrita, BackupGuardaOsBytesAntigosESubstituiOAnterior) {
  TempDir dir;
  dir.Write("a.txt", "velho a");
  dir.Write("a.txt.bak", "backup anterior, mais longo que o novo");
  dir.Write("b.txt", "b sem backup anterior");
  {
    TSessaoReescrita sessao;
    ReescreverArquivo(dir / "a.txt", "a", "x", kTodas, true);
    ReescreverArquivo(dir / "b.txt", "a", "x", kTodas, true);
  }
  EXPECT_EQ(dir.Read("a.txt"), "velho x\r\n");
  EXPECT_EQ(dir.Read("a.txt.bak"), "velho a");
  EXPECT_EQ(dir.Read("b.txt"), "b sem bxckup xnterior\r\n");
  EXPECT_EQ(dir.Read("b.txt.bak"), "b sem backup anterior");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt", "a.txt.bak", "b.txt", "b.txt.bak"}));
}

#ifndef _WIN32
// A program still reading the old file keeps reading the old bytes: its
// blocks are not reused for the next file while it is open.
TEST(SessaoReescrita, LeitorDoArquivoAntigoContinuaVendoOsBytesAntigos) {
  TempDir dir;
  dir.Write("1.txt", "um um um");
  dir.Write("2.txt", "dois");
  int leitor = ::open((dir / "1.txt").c_str(), O_RDONLY);
  ASSERT_GE(leitor, 0);
  {
    TSessaoReescrita sessao;
    ReescreverArquivo(dir / "1.txt", "um", "1", kTodas);
    ReescreverArquivo(dir / "2.txt", "dois", "2", kTodas);
  }
  char lido[32] = {};
  ASSERT_EQ(::pread(leitor, lido, sizeof lido, 0), 8);
  ::close(leitor);
  EXPECT_EQ(std::string(lido), "um um um");
  EXPECT_EQ(dir.Read("2.txt"), "2\r\n");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"1.txt", "2.txt"}));
}

// Permission bits stay each file's own; a file with another hard link is
// rewritten in place (both names see the new bytes) and its backup is a copy.
TEST(SessaoReescrita, PermissoesPropriasELinkFisicoReescritoNoLugar) {
  TempDir dir;
  dir.Write("privado.txt", "a");
  dir.Write("publico.txt", "a");
  dir.Write("ligado.txt", "a");
  ASSERT_EQ(::chmod((dir / "privado.txt").c_str(), 0600), 0);
  ASSERT_EQ(::chmod((dir / "publico.txt").c_str(), 0644), 0);
  ASSERT_EQ(::link((dir / "ligado.txt").c_str(), (dir / "outro-nome").c_str()), 0);
  {
    TSessaoReescrita sessao;
    for (const char* nome : {"privado.txt", "publico.txt", "ligado.txt"})
      ReescreverArquivo(dir / nome, "a", "b", kTodas, true);
  }
  struct stat st;
  ASSERT_EQ(::stat((dir / "privado.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir / "publico.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(dir.Read("outro-nome"), "b\r\n");
  EXPECT_EQ(dir.Read("ligado.txt.bak"), "a");
  ASSERT_EQ(::stat((dir / "ligado.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
}

// A process killed between making the backup and replacing the file leaves
// both names on the old file. The next run must still end with the old bytes
// in the backup, not write the new ones into the file both names share.
TEST(SessaoReescrita, BackupQueJaEOProprioArquivoFicaComOsBytesAntigos) {
  TempDir dir;
  dir.Write("a.txt", "velho a");
  ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "a.txt.bak").c_str()), 0);
  {
    TSessaoReescrita sessao;
    ReescreverArquivo(dir / "a.txt", "a", "x", kTodas, true);
  }
  EXPECT_EQ(dir.Read("a.txt"), "velho x\r\n");
  EXPECT_EQ(dir.Read("a.txt.bak"), "velho a");
}

// The other names a killed backup run can leave on the file or on its
// backup: the next run, with or without backups, replaces the file and the
// backup and leaves such a name holding its bytes, where rewriting in place
// would write through it.
TEST(SessaoReescrita, NomeDeixadoPorProcessoMortoFicaComSeusBytes) {
  struct Caso {
    const char* ligadoA;  // the file the leftover name shares
    const char* sobra;
    bool backup;
    const char* backupEsperado;
  };
  const Caso casos[] = {
      {"a.txt", "a.txt.zr-tmp-backup", false, "backup anterior"},
      {"a.txt", "a.txt.zr-tmp-backup", true, "velho a"},
      {"a.txt", "a.txt.bak", false, "velho a"},
      {"a.txt.bak", "a.txt.zr-tmp-x1y2z3", true, "velho a"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(std::string(caso.sobra) + (caso.backup ? " com backup" : " sem backup"));
    TempDir dir;
    dir.Write("a.txt", "velho a");
    if (std::string(caso.sobra) != "a.txt.bak") dir.Write("a.txt.bak", "backup anterior");
    const std::string sobraAntes = dir.Read(caso.ligadoA);
    ASSERT_EQ(::link((dir / caso.ligadoA).c_str(), (dir / caso.sobra).c_str()), 0);
    {
      TSessaoReescrita sessao;
      ReescreverArquivo(dir / "a.txt", "a", "x", kTodas, caso.backup);
    }
    EXPECT_EQ(dir.Read("a.txt"), "velho x\r\n");
    EXPECT_EQ(dir.Read(caso.sobra), sobraAntes);
    EXPECT_EQ(dir.Read("a.txt.bak"), caso.backupEsperado);
    EXPECT_EQ(dir.List().size(), std::string(caso.sobra) == "a.txt.bak" ? 2u : 3u);
  }
}
#endif

}  // namespace
