#include "engine/execucao/reescrever.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/temporary_name.h"
#include "support/seam_troca.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/execucao/processar.h"
#endif

namespace {

const TOpcoesSubstituicao kTodas{true, false};

#ifndef _WIN32
// qemu-user answers absolute paths from its guest's system folder first,
// "/" included: a walk from the root (how a link's folder is opened) then
// finds none of a test's folders. The kernel's own record of the root tells.
bool RaizDeEmulador() {
  struct stat raiz, real;
  return ::stat("/", &raiz) == 0 && ::stat("/proc/self/root/.", &real) == 0 &&
         (raiz.st_dev != real.st_dev || raiz.st_ino != real.st_ino);
}
#endif

// Files of different sizes prepared in one session, and the same again in
// a second: each ends up with exactly its own new bytes, none is visible
// before the session concludes, and nothing is left behind.
TEST(SessaoReescrita, ArquivosSeguidosFicamExatosESemSobras) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> arquivos = {{"1.txt", std::string(10000, 'a')},
                                                                     {"2.txt", "a"},
                                                                     {"3.txt", ""},
                                                                     {"4.txt", std::string(5000, 'b') + "a"}};
  for (const auto& [nome, bytes] : arquivos) dir.Write(nome, bytes);
  for (int volta = 0; volta < 2; ++volta) {
    TSessaoReescrita sessao;
    for (const auto& [nome, bytes] : arquivos)
      EXPECT_EQ(sessao.Reescrever(dir / nome, "a", "", kTodas, false), TResultadoReescrita::Reescrito);
    if (volta == 0) {
      EXPECT_EQ(dir.Read("2.txt"), "a");
    }
    TSessaoReescrita::TCommit feito = sessao.Commit();
    EXPECT_FALSE(feito.erro);
    EXPECT_EQ(feito.placed, arquivos.size());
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
    sessao.Reescrever(dir / "a.txt", "a", "x", kTodas, true);
    sessao.Reescrever(dir / "b.txt", "a", "x", kTodas, true);
    EXPECT_FALSE(sessao.Commit().erro);
  }
  EXPECT_EQ(dir.Read("a.txt"), "velho x\r\n");
  EXPECT_EQ(dir.Read("a.txt.bak"), "velho a");
  EXPECT_EQ(dir.Read("b.txt"), "b sem bxckup xnterior\r\n");
  EXPECT_EQ(dir.Read("b.txt.bak"), "b sem backup anterior");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt", "a.txt.bak", "b.txt", "b.txt.bak"}));
}

// Another program saves the file while it is being rewritten (writing into
// it, or an editor renaming its own new copy over it): the save is what
// stays, the file fails with its own message, and nothing is left behind.
TEST(SessaoReescrita, ArquivoAlteradoPorOutroProgramaFicaComOsBytesDele) {
  for (bool renomeando : {false, true}) {
    for (bool backup : {false, true}) {
      SCOPED_TRACE(std::string(renomeando ? "salvo por renomeação" : "gravado no lugar") +
                   (backup ? ", com backup" : ""));
      TempDir dir;
      dir.Write("a.txt", "velho a");
      dir.Write("a.txt.bak", "backup anterior");
      TSessaoReescrita sessao;
      sessao.Reescrever(dir / "a.txt", "velho", "novo", kTodas, backup);
      if (renomeando) {
        dir.Write("a.txt.editor", "salvo pelo editor");
        std::filesystem::rename(dir / "a.txt.editor", dir / "a.txt");
      } else {
        std::ofstream(dir / "a.txt", std::ios::binary | std::ios::app) << " e mais";
      }
      ASSERT_EQ(dir.Read("a.txt"), renomeando ? "salvo pelo editor" : "velho a e mais");
      TSessaoReescrita::TCommit feito = sessao.Commit();
      ASSERT_TRUE(feito.erro);
      EXPECT_EQ(feito.erro->Mensagem(),
                "O arquivo " + (dir / "a.txt") + " foi alterado por outro programa durante a substituição.");
      EXPECT_EQ(dir.Read("a.txt"), renomeando ? "salvo pelo editor" : "velho a e mais");
      // A backup by a second name goes with its file, so the older one
      // stays; a backup copy (Windows) is a file of its own, in place
      // before its file, as one file at a time would leave it.
      const bool copia = backup && plat::kSeparator == '\\';
      EXPECT_EQ(feito.placed, copia ? 1u : 0u);
      EXPECT_EQ(dir.Read("a.txt.bak"), copia ? "velho a" : "backup anterior");
      sessao.Close(dir.path());
      EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt", "a.txt.bak"}));
    }
  }
}

#ifndef _WIN32
// A program still reading the old file keeps reading the old bytes.
TEST(SessaoReescrita, LeitorDoArquivoAntigoContinuaVendoOsBytesAntigos) {
  TempDir dir;
  dir.Write("1.txt", "um um um");
  dir.Write("2.txt", "dois");
  int leitor = ::open((dir / "1.txt").c_str(), O_RDONLY);
  ASSERT_GE(leitor, 0);
  {
    TSessaoReescrita sessao;
    sessao.Reescrever(dir / "1.txt", "um", "1", kTodas, false);
    sessao.Reescrever(dir / "2.txt", "dois", "2", kTodas, false);
    EXPECT_FALSE(sessao.Commit().erro);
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
      sessao.Reescrever(dir / nome, "a", "b", kTodas, true);
    EXPECT_FALSE(sessao.Commit().erro);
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
    sessao.Reescrever(dir / "a.txt", "a", "x", kTodas, true);
    EXPECT_FALSE(sessao.Commit().erro);
  }
  EXPECT_EQ(dir.Read("a.txt"), "velho x\r\n");
  EXPECT_EQ(dir.Read("a.txt.bak"), "velho a");
}

// The same leftover when the backup is listed too ("*"): whichever of the
// two names comes first, the run ends as one file at a time from the backup
// made and the file not yet rewritten, two files. Neither name is passed
// over as a later name of the other, and the backup is never rewritten
// through the file's name.
TEST(SessaoReescrita, BackupDeixadoComoSegundoNomeEListadoEOutroArquivo) {
  struct Caso {
    std::vector<std::string> ordem;
    const char* backup;
    const char* backupDoBackup;
  };
  const Caso casos[] = {
      {{"a.txt", "a.txt.bak"}, "velho x\r\n", "velho a"},
      {{"a.txt.bak", "a.txt"}, "velho a", "velho a"},
  };
  // Removals lag as on a slow disk, landing between the read of the next
  // file and its commit's look: one behind the run must not change a name
  // the run reads next.
  TrocaDoSeam lenta;
  lenta->unlink_in = [](intptr_t pasta, const std::string& nome) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return plat::seam::System().unlink_in(pasta, nome);
  };
  lenta->flush_file_system = [](intptr_t pasta) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    return plat::seam::System().flush_file_system(pasta);
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.ordem[0]);
    TempDir dir;
    dir.Write("a.txt", "velho a");
    ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "a.txt.bak").c_str()), 0);
    {
      TSessaoReescrita sessao;
      for (const std::string& nome : caso.ordem) {
        if (sessao.CommitAntes(dir / nome, true)) {
          EXPECT_FALSE(sessao.Commit().erro);
        }
        EXPECT_EQ(sessao.Reescrever(dir / nome, "a", "x", kTodas, true), TResultadoReescrita::Reescrito);
      }
      EXPECT_FALSE(sessao.Commit().erro);
    }
    EXPECT_EQ(dir.Read("a.txt"), "velho x\r\n");
    EXPECT_EQ(dir.Read("a.txt.bak"), caso.backup);
    EXPECT_EQ(dir.Read("a.txt.bak.bak"), caso.backupDoBackup);
    struct stat st;
    ASSERT_EQ(::stat((dir / "a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
  }
}

// A link whose target is itself a name the batch changes: `.bak` planted
// as a link to a file elsewhere, and another link to that name. One file at
// a time, the first file's backup takes the name first, and the link then
// leads to the backup; so it must here too, and the file elsewhere stays as
// it was. The same for a link to a backup name nothing has yet.
TEST(SessaoReescrita, LinkParaNomeQueOLoteMudaEsperaOLote) {
  if (RaizDeEmulador()) GTEST_SKIP() << "\"/\" is not the root here (an emulator's guest folder)";
  for (bool plantado : {true, false}) {
    SCOPED_TRACE(plantado ? "backup name planted as a link" : "backup name not there yet");
    TempDir dir, fora;
    dir.Write("Z.txt", "velho a");
    fora.Write("o.txt", "fora a");
    if (plantado) {
      ASSERT_EQ(::symlink((fora / "o.txt").c_str(), (dir / "Z.txt.bak").c_str()), 0);
    }
    ASSERT_EQ(::symlink("Z.txt.bak", (dir / "l.txt").c_str()), 0);
    {
      TSessaoReescrita sessao;
      for (const char* nome : {"Z.txt", "l.txt"}) {
        if (sessao.CommitAntes(dir / nome, true)) {
          EXPECT_FALSE(sessao.Commit().erro);
        }
        EXPECT_EQ(sessao.Reescrever(dir / nome, "a", "x", kTodas, true), TResultadoReescrita::Reescrito);
      }
      EXPECT_FALSE(sessao.Commit().erro);
    }
    EXPECT_EQ(fora.Read("o.txt"), "fora a");
    EXPECT_EQ(dir.Read("Z.txt"), "velho x\r\n");
    EXPECT_EQ(dir.Read("Z.txt.bak"), "velho x\r\n");
    EXPECT_EQ(dir.Read("l.txt.bak"), "velho a");
  }
}

// A link to a file of another folder, met before that folder, and the
// file's own name met later, spelled as a walk spells it rather than as the
// link does: the file is the one the link rewrote, passed over, and the
// commit does not take the link's new file for another program's.
TEST(SessaoReescrita, ArquivoReescritoPorLinkEDepoisPeloNomeEmOutraGrafia) {
  if (RaizDeEmulador()) GTEST_SKIP() << "\"/\" is not the root here (an emulator's guest folder)";
  for (bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "com backup" : "sem backup");
    TempDir dir;
    dir.MakeFolder("lib");
    dir.Write("lib/b.txt", "alpha");
    ASSERT_EQ(::symlink((dir / "lib/b.txt").c_str(), (dir / "l.txt").c_str()), 0);
    const std::string pelaPasta = dir / "lib/../lib/b.txt";
    {
      TSessaoReescrita sessao;
      EXPECT_EQ(sessao.Reescrever(dir / "l.txt", "alpha", "beta", kTodas, backup),
                TResultadoReescrita::Reescrito);
      if (sessao.CommitAntes(pelaPasta, backup)) {
        EXPECT_FALSE(sessao.Commit().erro);
      }
      EXPECT_EQ(sessao.Reescrever(pelaPasta, "alpha", "beta", kTodas, backup),
                TResultadoReescrita::JaReescrito);
      EXPECT_FALSE(sessao.Commit().erro);
    }
    EXPECT_EQ(dir.Read("lib/b.txt"), "beta\r\n");
    EXPECT_EQ(dir.Exists("lib/b.txt.bak"), false);
  }
}

// The other way round: the file by its name first, its folder spelled
// otherwise than the session first came to know it (through another link),
// then a link to it. The link waits for the file to be in place.
TEST(SessaoReescrita, LinkParaArquivoJaPreparadoPeloNomeEmOutraGrafia) {
  if (RaizDeEmulador()) GTEST_SKIP() << "\"/\" is not the root here (an emulator's guest folder)";
  TempDir dir;
  dir.MakeFolder("lib");
  dir.Write("lib/a.txt", "alpha");
  dir.Write("lib/b.txt", "alpha");
  ASSERT_EQ(::symlink((dir / "lib/a.txt").c_str(), (dir / "la.txt").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "lib/b.txt").c_str(), (dir / "lb.txt").c_str()), 0);
  {
    TSessaoReescrita sessao;
    EXPECT_EQ(sessao.Reescrever(dir / "la.txt", "alpha", "beta", kTodas, false),
              TResultadoReescrita::Reescrito);
    EXPECT_EQ(sessao.Reescrever(dir / "lib/../lib/b.txt", "alpha", "beta", kTodas, false),
              TResultadoReescrita::Reescrito);
    EXPECT_TRUE(sessao.CommitAntes(dir / "lb.txt", false));
    EXPECT_FALSE(sessao.Commit().erro);
    EXPECT_EQ(sessao.Reescrever(dir / "lb.txt", "alpha", "beta", kTodas, false),
              TResultadoReescrita::JaReescrito);
    EXPECT_FALSE(sessao.Commit().erro);
  }
  EXPECT_EQ(dir.Read("lib/b.txt"), "beta\r\n");
}

// The other names a killed backup run can leave on the file or on its
// backup: the next run, with or without backups, replaces the file and the
// backup and never writes through such a name, where rewriting in place
// would. A staging name that is still a second name of the file is dropped
// by the next backup of it: the file's own name keeps those bytes.
TEST(SessaoReescrita, NomeDeixadoPorProcessoMortoFicaComSeusBytes) {
  struct Caso {
    const char* ligadoA;  // the file the leftover name shares
    const char* sobra;
    bool backup;
    const char* backupEsperado;
    bool sobraRemovida;
  };
  const Caso casos[] = {
      {"a.txt", "a.txt.zr-tmp-backup", false, "backup anterior", false},
      {"a.txt", "a.txt.zr-tmp-backup", true, "velho a", true},
      {"a.txt", "a.txt.bak", false, "velho a", false},
      {"a.txt.bak", "a.txt.zr-tmp-x1y2z3", true, "velho a", false},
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
      sessao.Reescrever(dir / "a.txt", "a", "x", kTodas, caso.backup);
      EXPECT_FALSE(sessao.Commit().erro);
    }
    EXPECT_EQ(dir.Read("a.txt"), "velho x\r\n");
    if (caso.sobraRemovida)
      EXPECT_FALSE(dir.Exists(caso.sobra));
    else
      EXPECT_EQ(dir.Read(caso.sobra), sobraAntes);
    EXPECT_EQ(dir.Read("a.txt.bak"), caso.backupEsperado);
    EXPECT_EQ(dir.List().size(), std::string(caso.sobra) == "a.txt.bak" || caso.sobraRemovida ? 2u : 3u);
  }
}
// A run killed in the middle of its work (here: a process that prepares a
// batch, with backups, and ends without a word) leaves names of temporary
// form beside the files. The next run over the folder removes exactly
// those, proven by the journal it keeps outside the folder; a user's file
// that only looks like one stays. The files themselves hold their old
// bytes until the next run rewrites them.
TEST(SessaoReescrita, ProximaExecucaoRemoveSoOQueUmaExecucaoMortaDeixou) {
  TempDir dir;
  for (const char* nome : {"a.txt", "b.txt", "c.txt"}) dir.Write(nome, std::string("velho ") + nome);
  dir.Write(".zr-usuario12", "do usuário");
  pid_t filho = fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    auto* sessao = new TSessaoReescrita;  // never destroyed: the kill
    for (const char* nome : {"a.txt", "b.txt", "c.txt"})
      sessao->Reescrever(dir / nome, "velho", "novo", kTodas, true);
    _exit(0);
  }
  int estado = 0;
  ASSERT_EQ(waitpid(filho, &estado, 0), filho);
  std::size_t sobras = 0;
  for (const std::string& nome : dir.List()) sobras += plat::IsTemporaryName(nome) ? 1 : 0;
  // Three new contents, the backups staged by a second name so far (the
  // first file's at least), and the user's look-alike.
  EXPECT_GE(sobras, 5u);
  EXPECT_EQ(dir.Read("a.txt"), "velho a.txt");

  TParametrosProcessamento p;
  p.Dir = dir.path();
  p.Filtro = "*.txt";
  p.Localizar = "velho";
  p.Substituir = "novo";
  p.Backup = true;
  Processar(
      p, [](const std::string&) { return true; }, [](const std::string&) {});
  EXPECT_EQ(dir.List(), (std::vector<std::string>{".zr-usuario12", "a.txt", "a.txt.bak", "b.txt", "b.txt.bak",
                                                  "c.txt", "c.txt.bak"}));
  EXPECT_EQ(dir.Read("a.txt"), "novo a.txt\r\n");
  EXPECT_EQ(dir.Read("a.txt.bak"), "velho a.txt");
  EXPECT_EQ(dir.Read(".zr-usuario12"), "do usuário");
}

// One killed run over two folders, among many journals of runs whose
// folders are gone (or on a stick not plugged in): each folder's run
// removes that run's names though the first already read its journal, the
// journal goes once both are clean, and the others stay for their folders.
TEST(SessaoReescrita, ExecucaoMortaEmDuasPastasEntreDiariosDePastasAusentes) {
  TempDir estado, a, b;
  const char* antes = std::getenv("XDG_STATE_HOME");
  const std::string estadoAntes = antes ? antes : "";
  ::setenv("XDG_STATE_HOME", estado.path().c_str(), 1);
  const std::string diarios = estado / "zreplace";
  ASSERT_EQ(::mkdir(diarios.c_str(), 0700), 0);
  for (int i = 0; i < 300; ++i) {
    std::ofstream outro(diarios + "/run" + plat::RandomTemporaryName(), std::ios::binary);
    outro << "@1 2f6e616f2f68612f6d616973\n" << plat::RandomTemporaryName() << "\n";
  }
  for (TempDir* pasta : {&a, &b}) pasta->Write("x.txt", "velho");
  pid_t filho = fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    auto* sessao = new TSessaoReescrita;  // never destroyed: the kill
    for (TempDir* pasta : {&a, &b}) sessao->Reescrever(*pasta / "x.txt", "velho", "novo", kTodas, true);
    _exit(0);
  }
  int fim = 0;
  ASSERT_EQ(waitpid(filho, &fim, 0), filho);
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(diarios), {}), 301);
  for (TempDir* pasta : {&a, &b}) {
    ASSERT_GT(pasta->List().size(), 1u);
    TParametrosProcessamento p;
    p.Dir = pasta->path();
    p.Filtro = "*.txt";
    p.Localizar = "velho";
    p.Substituir = "novo";
    Processar(
        p, [](const std::string&) { return true; }, [](const std::string&) {});
    EXPECT_EQ(pasta->List(), std::vector<std::string>{"x.txt"});
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(diarios), {}), 300);
  if (antes)
    ::setenv("XDG_STATE_HOME", estadoAntes.c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
}

#endif

}  // namespace
