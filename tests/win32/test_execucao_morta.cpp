// A run ended from outside mid-way, as "End task" on a window that does not
// answer ends it: the next run over the folder removes exactly the
// temporary files the killed run made, never a file of the user's that
// only looks like one, and keeps the old bytes a backup it left holds.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/win32/utf16.h"
#include "support/ferramenta.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> Temporarios(const TempDir& dir) {
  std::vector<std::string> nomes;
  for (const std::string& nome : dir.List())
    if (plat::IsTemporaryName(nome)) nomes.push_back(nome);
  return nomes;
}

TEST(ExecucaoMorta, ProximaExecucaoRemoveSoOQueAMortaDeixou) {
  TempDir dir;
  const std::string linha = "alpha beta gama\n";
  std::string texto;
  while (texto.size() < 16 * 1024) texto += linha;
  constexpr int kArquivos = 200;
  auto nome = [](int i) {
    char n[16];
    std::snprintf(n, sizeof n, "f%03d.txt", i);
    return std::string(n);
  };
  for (int i = 0; i < kArquivos; ++i) dir.Write(nome(i), texto);
  const std::string parecido = ".zr-abcdefghi";
  dir.Write(parecido, "do usuário");

  std::wstring comando = L"\"" + plat::Widen(CaminhoDaFerramenta()) + L"\" --yes \"" +
                         plat::Widen(dir.path()) + L"\" *.txt alpha omega";
  SECURITY_ATTRIBUTES herdavel{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nulo = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &herdavel, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW inicio{};
  inicio.cb = sizeof inicio;
  inicio.dwFlags = STARTF_USESTDHANDLES;
  inicio.hStdInput = inicio.hStdOutput = inicio.hStdError = nulo;
  PROCESS_INFORMATION processo{};
  ASSERT_TRUE(CreateProcessW(nullptr, comando.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &inicio, &processo));
  CloseHandle(nulo);
  CloseHandle(processo.hThread);
  // Killed as soon as its temporary files exist, before it can finish.
  std::vector<std::string> deixados;
  for (int i = 0; i < 20000 && WaitForSingleObject(processo.hProcess, 0) == WAIT_TIMEOUT; ++i) {
    if (Temporarios(dir).size() > 20) {
      TerminateProcess(processo.hProcess, 1);
      break;
    }
    Sleep(1);
  }
  WaitForSingleObject(processo.hProcess, INFINITE);
  CloseHandle(processo.hProcess);
  deixados = Temporarios(dir);
  ASSERT_GT(deixados.size(), 1u) << "the run ended before it could be killed";
  // Hidden while they live: nothing of them shows in Explorer.
  for (const std::string& n : deixados) {
    if (n == parecido) continue;
    auto atributos = plat::GetAttributes(dir / n);
    ASSERT_TRUE(atributos.has_value()) << n;
    EXPECT_TRUE(*atributos & plat::kAttrHidden) << n;
  }

  Execucao segunda = RodarFerramenta({"--yes", dir.path(), "*.txt", "alpha", "omega"});
  EXPECT_EQ(segunda.codigo, 0) << segunda.erro;
  EXPECT_EQ(Temporarios(dir), std::vector<std::string>{parecido});
  EXPECT_EQ(dir.Read(parecido), "do usuário");
  std::string novo;
  for (std::size_t at = 0; at < texto.size(); at += linha.size()) novo += "omega beta gama\r\n";
  for (int i = 0; i < kArquivos; ++i) EXPECT_TRUE(dir.Read(nome(i)) == novo) << nome(i);
}

// A run killed after making a file's backup as a second name of it (a
// backup made by a run on a file system that links, the folder then taken
// to Windows) leaves the file with two links. The second is the run's own
// backup, not a name the user gave: the next run replaces the file and the
// backup keeps the old bytes, whether or not that run makes backups.
TEST(ExecucaoMorta, BackupDeixadoComoSegundoNomeGuardaOConteudoAntigo) {
  for (bool backup : {false, true}) {
    TempDir dir;
    dir.Write("f.txt", "alpha\n");
    ASSERT_TRUE(CreateHardLinkW(plat::WidenPath(dir / "f.txt.bak").c_str(),
                                plat::WidenPath(dir / "f.txt").c_str(), nullptr));
    std::vector<std::string> argumentos = {"--yes", dir.path(), "f.txt", "alpha", "omega"};
    if (!backup) argumentos.insert(argumentos.begin(), "--no-backup");
    Execucao e = RodarFerramenta(argumentos);
    EXPECT_EQ(e.codigo, 0) << e.erro;
    EXPECT_EQ(dir.Read("f.txt"), "omega\r\n") << "backup " << backup;
    EXPECT_EQ(dir.Read("f.txt.bak"), "alpha\n") << "backup " << backup;
  }
}

}  // namespace
