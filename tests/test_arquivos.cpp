/*
 * Checks reading and writing files as lists of lines and copying them to backups, with most
 * attention to what remains on disk after a failure. Some failures are injected with FalhaNoSeam;
 * others come from the system itself through attributes, exclusive handles, permissions and a
 * file-size limit. After a failed write the old bytes must still be there, and where the folder is
 * listed, no extra file may appear.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalogs/erro.h"
#include "engine/execucao/arquivos.h"
#include "platform/files.h"
#include "platform/seam.h"
#include "support/copia.h"
#include "support/falhas.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

TEST(Arquivos, LerEGravarLinhasIdaEVolta) {
  TempDir dir;
  // LF, CR and the end of the file each close a line here, which gives three lines.
  dir.Write("a.txt", "um\ndois\rtres");
  EXPECT_EQ(LerLinhas(dir / "a.txt"), (TLinhas{"um", "dois", "tres"}));
  GravarLinhas(dir / "a.txt", {"x", "", "y"});
  // Writing ends every line with CR LF, the last included, so an empty list gives a file of no
  // bytes.
  EXPECT_EQ(dir.Read("a.txt"), "x\r\n\r\ny\r\n");
  GravarLinhas(dir / "a.txt", {});
  EXPECT_EQ(dir.Read("a.txt"), "");
  GravarLinhas(dir / "novo.txt", {"n"});
  EXPECT_EQ(dir.Read("novo.txt"), "n\r\n");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt", "novo.txt"}));
}

TEST(Arquivos, ArquivoAusenteDaErroDeAbertura) {
  TempDir dir;
  std::string caminho = dir / "falta.txt";
  EXPECT_EQ(MensagemDe([&] { LerLinhas(caminho); }), "Unable to open file \"" + caminho + "\"");
}

TEST(Arquivos, GravacaoQueFalhaNoMeioPreservaOOriginal) {
  TempDir dir;
  std::string original(100000, 'o');
  dir.Write("a.txt", original);
  {
    // The inner block ends this object's life before the file is read back.
    FalhaNoSeam falha(FalhaNoSeam::Gravacao, 5000);
    EXPECT_EQ(MensagemDe([&] { GravarLinhas(dir / "a.txt", {std::string(200000, 'n')}); }),
              "Stream write error");
  }
  EXPECT_EQ(dir.Read("a.txt"), original);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
}

TEST(Arquivos, LeituraQueFalhaNoMeioDaErroDeLeitura) {
  TempDir dir;
  dir.Write("a.txt", std::string(300000, 'x'));
  FalhaNoSeam falha(FalhaNoSeam::Leitura, 70000);
  EXPECT_EQ(MensagemDe([&] { LerLinhas(dir / "a.txt"); }), "Stream read error");
}

TEST(Arquivos, CopiaSubstituiBackupAntigoEPreservaEleSeFalhar) {
  TempDir dir;
  dir.Write("a.txt", std::string(10000, 'a'));
  dir.Write("a.txt.bak", "velho");
  EXPECT_TRUE(CopiarArquivo(dir / "a.txt", dir / "a.txt.bak"));
  EXPECT_EQ(dir.Read("a.txt.bak"), std::string(10000, 'a'));

  dir.Write("b.txt", std::string(10000, 'b'));
  dir.Write("b.txt.bak", "velho");
  {
    FalhaNoSeam falha(FalhaNoSeam::Gravacao, 4096);
    EXPECT_EQ(CopiarArquivoDetalhado(dir / "b.txt", dir / "b.txt.bak"), TResultadoCopia::ErroGravar);
  }
  EXPECT_EQ(dir.Read("b.txt.bak"), "velho");
  EXPECT_FALSE(CopiarArquivo(dir / "falta.txt", dir / "falta.txt.bak"));
  // The list shows that the copy from a missing source created no backup and that the failed copy
  // left nothing extra.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt", "a.txt.bak", "b.txt", "b.txt.bak"}));
}

TEST(Arquivos, CopiaDeArquivoVazioDaBackupVazio) {
  TempDir dir;
  dir.Write("v.txt", "");
  EXPECT_TRUE(CopiarArquivo(dir / "v.txt", dir / "v.txt.bak"));
  EXPECT_EQ(dir.Read("v.txt.bak"), "");
}

#ifdef _WIN32

TEST(ArquivosWindows, AtributosQueImpedemRecriarDaoErroDeCriacao) {
  TempDir dir;
  for (DWORD atributo : {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM}) {
    dir.Write("f.txt", "antes\n");
    std::wstring largo(dir.path().begin(), dir.path().end());
    largo += L"\\f.txt";
    ASSERT_TRUE(SetFileAttributesW(largo.c_str(), atributo));
    EXPECT_EQ(MensagemDe([&] { GravarLinhas(dir / "f.txt", {"depois"}); }),
              "Unable to create file \"" + (dir / "f.txt") + "\"");
    EXPECT_EQ(dir.Read("f.txt"), "antes\n");
    // The attribute is cleared so that the next round can write the file again.
    SetFileAttributesW(largo.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  EXPECT_EQ(dir.List(), std::vector<std::string>{"f.txt"});
}

TEST(ArquivosWindows, ArquivoAbertoSemCompartilharLeituraDaErroDeAbertura) {
  TempDir dir;
  dir.Write("preso.txt", "x");
  std::wstring largo(dir.path().begin(), dir.path().end());
  largo += L"\\preso.txt";
  // With a share mode of 0, both the read and the write below are refused while the handle is
  // open.
  HANDLE preso = CreateFileW(largo.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(preso, INVALID_HANDLE_VALUE);
  EXPECT_EQ(MensagemDe([&] { LerLinhas(dir / "preso.txt"); }),
            "Unable to open file \"" + (dir / "preso.txt") + "\"");
  EXPECT_EQ(MensagemDe([&] { GravarLinhas(dir / "preso.txt", {"y"}); }),
            "Unable to create file \"" + (dir / "preso.txt") + "\"");
  // Released first, because the check of the contents has to open the file itself.
  CloseHandle(preso);
  EXPECT_EQ(dir.Read("preso.txt"), "x");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"preso.txt"});
}

#else

TEST(ArquivosPosix, ArquivoSemPermissaoDeEscritaDaErroDeCriacao) {
  TempDir dir;
  dir.Write("ro.txt", "antes\n");
  // Only the file is protected. The folder still accepts new files, so the refusal must come from
  // the file's own mode and not from a failure to create something beside it.
  ASSERT_EQ(chmod((dir / "ro.txt").c_str(), 0444), 0);
  EXPECT_EQ(MensagemDe([&] { GravarLinhas(dir / "ro.txt", {"depois"}); }),
            "Unable to create file \"" + (dir / "ro.txt") + "\"");
  EXPECT_EQ(dir.Read("ro.txt"), "antes\n");
}

TEST(ArquivosPosix, DiscoCheioDeVerdadePreservaOOriginal) {
  // A file-size limit on this process makes the kernel refuse the write
  // part-way, as a full disk would.
  TempDir dir;
  std::string original(50000, 'o');
  dir.Write("a.txt", original);
  struct rlimit antes;
  getrlimit(RLIMIT_FSIZE, &antes);
  // By default this signal ends the process; ignored, it lets the write return an error instead.
  signal(SIGXFSZ, SIG_IGN);
  // The limit lies between the sizes: the original has 50000 bytes and the new text 100002 with
  // its CR LF. Only the soft limit is lowered, so it can be raised again without privileges.
  struct rlimit limite = {60000, antes.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
  std::string mensagem = MensagemDe([&] { GravarLinhas(dir / "a.txt", {std::string(100000, 'n')}); });
  // Put back before the expectations, so that the limit cannot affect what runs later.
  setrlimit(RLIMIT_FSIZE, &antes);
  EXPECT_EQ(mensagem, "Stream write error");
  EXPECT_EQ(dir.Read("a.txt"), original);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
}

TEST(ArquivosPosix, LinksSimbolicosEFisicos) {
  TempDir dir;
  dir.Write("alvo.txt", "a\n");
  ASSERT_EQ(symlink((dir / "alvo.txt").c_str(), (dir / "link.txt").c_str()), 0);
  ASSERT_EQ(chmod((dir / "alvo.txt").c_str(), 0640), 0);
  GravarLinhas(dir / "link.txt", {"b"});
  struct stat st;
  // lstat looks at the link and not its target, so this fails if the write had replaced the link
  // with a regular file.
  ASSERT_EQ(lstat((dir / "link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(dir.Read("alvo.txt"), "b\r\n");
  ASSERT_EQ(stat((dir / "alvo.txt").c_str(), &st), 0);
  // The mask drops the file-type bits and leaves the permissions, which must survive the write.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  dir.Write("h1.txt", "c\n");
  ASSERT_EQ(link((dir / "h1.txt").c_str(), (dir / "h2.txt").c_str()), 0);
  GravarLinhas(dir / "h1.txt", {"d"});
  // The second name sees the new bytes, so the write kept the same underlying file instead of
  // putting a new one under h1.txt.
  EXPECT_EQ(dir.Read("h2.txt"), "d\r\n");

  // A copy's other names are not written through: they keep their bytes.
  ASSERT_TRUE(CopiarArquivo(dir / "alvo.txt", dir / "h1.txt"));
  EXPECT_EQ(dir.Read("h1.txt"), "b\r\n");
  EXPECT_EQ(dir.Read("h2.txt"), "d\r\n");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"alvo.txt", "h1.txt", "h2.txt", "link.txt"}));
}

#endif

}  // namespace
