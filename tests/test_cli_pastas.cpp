// Folders as users have them, through the real command-line tool: names
// that link to one file, pipes, sockets, private files, files with an
// access list and extended attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "support/ferramenta.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <cwchar>
#include <future>
#include <thread>

#include "platform/win32/utf16.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#endif

namespace {

bool Contem(const std::string& texto, const std::string& parte) {
  return texto.find(parte) != std::string::npos;
}

#ifndef _WIN32

mode_t Modo(const std::string& caminho) {
  struct stat st;
  return ::lstat(caminho.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string Atributo(const std::string& caminho, const char* nome) {
  char valor[256];
  ssize_t n = ::getxattr(caminho.c_str(), nome, valor, sizeof valor);
  return n < 0 ? "(nenhum)" : std::string(valor, static_cast<std::size_t>(n));
}

// An access list in the kernel's own form: its owner may read and write,
// user 4242 may read, nobody else anything.
std::string ListaDeAcesso() {
  auto entrada = [](uint16_t tag, uint16_t permissao, uint32_t id) {
    std::string e(8, '\0');
    std::memcpy(&e[0], &tag, 2);
    std::memcpy(&e[2], &permissao, 2);
    std::memcpy(&e[4], &id, 4);
    return e;
  };
  const uint32_t versao = 2, ninguem = 0xFFFFFFFF;
  std::string lista(reinterpret_cast<const char*>(&versao), 4);
  lista += entrada(0x01, 6, ninguem);  // the owner
  lista += entrada(0x02, 4, 4242);     // one other user
  lista += entrada(0x04, 0, ninguem);  // the group
  lista += entrada(0x10, 4, ninguem);  // the mask
  lista += entrada(0x20, 0, ninguem);  // everyone else
  return lista;
}

void Soquete(const std::string& caminho) {
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un endereco{};
  endereco.sun_family = AF_UNIX;
  std::strncpy(endereco.sun_path, caminho.c_str(), sizeof endereco.sun_path - 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco), 0);
  ::close(s);
}

// Each fixture, with and without backups: what the tool leaves and says.
TEST(FerramentaPastas, OsObjetosQueUmaPastaRealContem) {
  for (bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "com backup" : "sem backup");
    TempDir dir;
    dir.Write("a.txt", "a\n");
    ASSERT_EQ(::symlink("a.txt", (dir / "b.txt").c_str()), 0);
    ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "c.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "p.txt").c_str(), 0644), 0);
    Soquete(dir / "s.txt");
    dir.Write("q.txt", "segredo a\n");
    ASSERT_EQ(::chmod((dir / "q.txt").c_str(), 0600), 0);
    // A private file with a second name: its backup is a copy, which must
    // be as private as the file.
    dir.Write("r.txt", "outro segredo a\n");
    ASSERT_EQ(::chmod((dir / "r.txt").c_str(), 0600), 0);
    ASSERT_EQ(::link((dir / "r.txt").c_str(), (dir / "r-outro").c_str()), 0);
    dir.Write("x.txt", "lista a\n");
    const std::string lista = ListaDeAcesso();
    const bool atributos =
        ::setxattr((dir / "x.txt").c_str(), "user.origem", "zr", 2, 0) == 0 &&
        ::setxattr((dir / "x.txt").c_str(), "system.posix_acl_access", lista.data(), lista.size(), 0) == 0;
    const mode_t modoX = Modo(dir / "x.txt");

    std::vector<std::string> args{"--verbose", "--case-sensitive", "--yes"};
    if (!backup) args.push_back("--no-backup");
    args.insert(args.end(), {dir.path(), "*.txt", "a", "ab"});
    Execucao e = RodarFerramenta(args);
    EXPECT_EQ(e.codigo, 0) << e.erro;

    // One file under three names: rewritten once, every name sees it.
    for (const char* nome : {"a.txt", "b.txt", "c.txt"}) EXPECT_EQ(dir.Read(nome), "ab\r\n") << nome;
    int regravados = 0, outros = 0, naoArquivos = 0;
    for (std::size_t i = 0; (i = e.saida.find("regravado: ", i)) != std::string::npos; ++i) ++regravados;
    for (std::size_t i = 0; (i = e.saida.find("outro nome", i)) != std::string::npos; ++i) ++outros;
    for (std::size_t i = 0; (i = e.saida.find("não é um arquivo comum", i)) != std::string::npos; ++i)
      ++naoArquivos;
    EXPECT_EQ(regravados, 4) << e.saida;  // a (by one of its names), q, r, x
    EXPECT_EQ(outros, 2) << e.saida;
    EXPECT_EQ(naoArquivos, 2) << e.saida;
    EXPECT_TRUE(S_ISFIFO([&] {
      struct stat st;
      ::lstat((dir / "p.txt").c_str(), &st);
      return st.st_mode;
    }()));

    EXPECT_EQ(Modo(dir / "q.txt"), 0600u);
    EXPECT_EQ(dir.Read("r-outro"), "outro segredo ab\r\n");
    EXPECT_EQ(Modo(dir / "r.txt"), 0600u);
    if (backup) {
      EXPECT_EQ(Modo(dir / "q.txt.bak"), 0600u);
      EXPECT_EQ(Modo(dir / "r.txt.bak"), 0600u);
      EXPECT_EQ(dir.Read("r.txt.bak"), "outro segredo a\n");
    }
    if (atributos) {
      for (const std::string nome : {"x.txt", "x.txt.bak"}) {
        if (!backup && nome == "x.txt.bak") continue;
        EXPECT_EQ(Atributo(dir / nome, "user.origem"), "zr") << nome;
        EXPECT_EQ(Atributo(dir / nome, "system.posix_acl_access"), lista) << nome;
        EXPECT_EQ(Modo(dir / nome), modoX) << nome;
      }
    }
    for (const std::string& nome : dir.List()) EXPECT_FALSE(plat::IsTemporaryName(nome)) << nome;
  }
}

// A dangling link keeps the open error; --verbose adds why the system
// refused, after the message the window would show.
TEST(FerramentaPastas, LinkQuebradoDaErroDeAberturaComACausa) {
  TempDir dir;
  ASSERT_EQ(::symlink("nada.txt", (dir / "l.txt").c_str()), 0);
  Execucao e = RodarFerramenta({"--verbose", "--no-backup", dir.path(), "*.txt", "a", "b"});
  EXPECT_EQ(e.codigo, 1);
  EXPECT_TRUE(Contem(e.erro, "Não é possível abrir o arquivo \"" + (dir / "l.txt") + "\".")) << e.erro;
  // Where it came from: the step, the file, the system's reason and code.
  EXPECT_TRUE(Contem(e.erro, "\nCausa: open " + (dir / "l.txt") + ": No such file or directory (2)\n"))
      << e.erro;
  Execucao calado = RodarFerramenta({"--no-backup", dir.path(), "*.txt", "a", "b"});
  EXPECT_FALSE(Contem(calado.erro, "Causa:")) << calado.erro;
}

// A folder another user can write, and the runner is root: links that
// user planted never hand root's rights over. A link of theirs to a file
// they do not own is passed over, never opened; a backup name they made a
// link is replaced as a name, never written through.
TEST(FerramentaPastas, LinksPlantadosPorOutroUsuarioNaoDaoAcesso) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  const uid_t outro = 54321;
  TempDir fora, dir;
  fora.Write("segredo", "só do root\n");
  ASSERT_EQ(::chmod((fora / "segredo").c_str(), 0600), 0);
  ASSERT_EQ(::chown(dir.path().c_str(), outro, outro), 0);
  dir.Write("b.txt", "b alpha\n");
  ASSERT_EQ(::chown((dir / "b.txt").c_str(), outro, outro), 0);
  ASSERT_EQ(::symlink((fora / "segredo").c_str(), (dir / "b.txt.bak").c_str()), 0);
  ASSERT_EQ(::lchown((dir / "b.txt.bak").c_str(), outro, outro), 0);
  ASSERT_EQ(::symlink((fora / "segredo").c_str(), (dir / "a.txt").c_str()), 0);
  ASSERT_EQ(::lchown((dir / "a.txt").c_str(), outro, outro), 0);
  // The same link made by root itself is followed, as before.
  fora.Write("do-root", "root alpha\n");
  ASSERT_EQ(::symlink((fora / "do-root").c_str(), (dir / "c.txt").c_str()), 0);

  Execucao e = RodarFerramenta({"--verbose", "--case-sensitive", dir.path(), "*.txt", "alpha", "omega"});
  EXPECT_EQ(e.codigo, 0) << e.erro;
  EXPECT_TRUE(
      Contem(e.saida, "ignorado (link de outro usuário para um arquivo que não é dele): " + (dir / "a.txt")))
      << e.saida;
  EXPECT_EQ(fora.Read("segredo"), "só do root\n");
  EXPECT_EQ(Modo(fora / "segredo"), 0600u);
  struct stat st;
  ASSERT_EQ(::lstat((dir / "b.txt.bak").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(dir.Read("b.txt.bak"), "b alpha\n");
  EXPECT_EQ(dir.Read("b.txt"), "b omega\r\n");
  ASSERT_EQ(::lstat((dir / "c.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(fora.Read("do-root"), "root omega\r\n");
  // Its backup is a copy of its own in the folder, not a second name of
  // the file outside it.
  ASSERT_EQ(::lstat((dir / "c.txt.bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(dir.Read("c.txt.bak"), "root alpha\n");
}

// The folder itself given as a link: followed when root made it, refused
// with the listing error when another user did and it leads to a folder
// that is not theirs.
TEST(FerramentaPastas, PastaQueEUmLinkDeOutroUsuario) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  struct Caso {
    uid_t dono;
    int codigo;
    const char* depois;
  };
  for (const Caso& caso : {Caso{54321, 1, "alpha\n"}, Caso{0, 0, "omega\r\n"}}) {
    TempDir fora, dir;
    fora.Write("s.txt", "alpha\n");
    const std::string link = dir / "proj";
    ASSERT_EQ(::symlink(fora.path().c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), caso.dono, caso.dono), 0);
    Execucao e = RodarFerramenta({"--verbose", "--no-backup", link, "*.txt", "alpha", "omega"});
    EXPECT_EQ(e.codigo, caso.codigo) << e.erro;
    EXPECT_EQ(fora.Read("s.txt"), caso.depois) << caso.dono;
    if (caso.codigo != 0) {
      EXPECT_TRUE(Contem(e.erro, "Não é possível listar a pasta \"" + link + "\"")) << e.erro;
    }
  }
}

// A folder the tool cannot list ends the command-line run with its reason
// and exit code 1: a script must not take "nothing rewritten" for success.
// Root lists every folder, so another user runs the tool.
TEST(FerramentaPastas, PastaQueNaoSePodeListarDaErro) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "no setpriv";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
  const std::string fechada = dir / "fechada";
  ASSERT_EQ(::mkdir(fechada.c_str(), 0311), 0);
  const std::string comando = "setpriv --reuid=54321 --regid=54321 --clear-groups '" + CaminhoDaFerramenta() +
                              "' --verbose '" + fechada + "' '*' a b 2>&1; echo \"codigo=$?\"";
  std::string saida;
  if (FILE* p = ::popen(comando.c_str(), "r")) {
    char bloco[512];
    for (std::size_t n; (n = std::fread(bloco, 1, sizeof bloco, p)) > 0;) saida.append(bloco, n);
    ::pclose(p);
  }
  EXPECT_TRUE(Contem(saida, "Não é possível listar a pasta \"" + fechada + "\"")) << saida;
  EXPECT_TRUE(Contem(saida, "Causa: list " + fechada + ": Permission denied (13)")) << saida;
  EXPECT_TRUE(Contem(saida, "codigo=1")) << saida;
}

// A write error names its file, which the window's words do not; --verbose
// adds where it came from.
TEST(FerramentaPastas, ErroDeGravacaoNomeiaOArquivo) {
  TempDir dir;
  std::string texto;
  while (texto.size() < 200000) texto += "alpha\n";
  dir.Write("a.txt", texto);
  // The limit and the ignored signal pass to the tool; the test's own
  // files stay far below the limit.
  struct rlimit antes;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &antes), 0);
  struct rlimit limite = antes;
  limite.rlim_cur = 65536;
  std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
  Execucao e = RodarFerramenta({"--verbose", "--no-backup", dir.path(), "a.txt", "alpha", "omega"});
  setrlimit(RLIMIT_FSIZE, &antes);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(e.codigo, 1);
  EXPECT_TRUE(Contem(e.erro, "Erro de gravação no stream (arquivo \"" + (dir / "a.txt") + "\")")) << e.erro;
  EXPECT_TRUE(Contem(e.erro, "Causa: write " + (dir / "a.txt") + ": File too large (27)")) << e.erro;
  EXPECT_EQ(dir.Read("a.txt"), texto);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt"}));
}

// Watched while the tool writes a large private file: its temporary file
// is never readable by anyone else, not for a moment.
TEST(FerramentaPastas, TemporarioDeArquivoPrivadoNuncaFicaAberto) {
  TempDir dir;
  std::string grande;
  for (int i = 0; i < 600000; ++i) grande += "linha a com algum texto que se repete\n";
  dir.Write("g.txt", grande);
  ASSERT_EQ(::chmod((dir / "g.txt").c_str(), 0600), 0);
  std::atomic<bool> fim{false};
  std::set<mode_t> vistos;
  std::thread vigia([&] {
    while (!fim) {
      for (const std::string& nome : dir.List())
        if (plat::IsTemporaryName(nome)) vistos.insert(Modo(dir / nome));
    }
  });
  Execucao e = RodarFerramenta({"--no-backup", "--case-sensitive", dir.path(), "g.txt", "a", "b"});
  fim = true;
  vigia.join();
  EXPECT_EQ(e.codigo, 0) << e.erro;
  ASSERT_FALSE(vistos.empty()) << "the temporary file was never seen; the check proves nothing";
  // A name seen just as it went away gives no mode (0).
  for (mode_t modo : vistos) EXPECT_TRUE(modo == 0 || modo == 0600u) << std::oct << modo;
  EXPECT_EQ(Modo(dir / "g.txt"), 0600u);
}

// A tree whose folder `b` links to a backup of folder `a`: rewritten
// through the link, then, by its turn in `a`, the name holds another file
// (the backup of Z.txt made just before), which is rewritten as one file at
// a time would, in either order of the folders.
TEST(FerramentaPastas, NomeTomadoPorLinkQueGanhaOutroArquivoNaArvore) {
  TempDir dir;
  dir.MakeFolder("a");
  dir.MakeFolder("b");
  dir.Write("a/Z.txt", "Z alpha\n");
  dir.Write("a/Z.txt.bak", "B alpha\n");
  ASSERT_EQ(::symlink("../a/Z.txt.bak", (dir / "b/l.txt").c_str()), 0);
  Execucao e = RodarFerramenta({"-r", "--jobs", "2", dir.path(), "*.txt;*.txt.bak", "alpha", "beta"});
  EXPECT_EQ(e.codigo, 0) << e.erro;
  EXPECT_EQ(dir.Read("a/Z.txt"), "Z beta\r\n");
  EXPECT_EQ(dir.Read("a/Z.txt.bak"), "Z beta\r\n");
  ASSERT_TRUE(dir.Exists("a/Z.txt.bak.bak"));
  EXPECT_EQ(dir.Read("a/Z.txt.bak.bak"), "Z alpha\n");
}

#else

// A link in the folder to a file outside it (Wine keeps no owners, so the
// owner rule lets it through): the file it leads to is rewritten, opened
// through the link once, and the link stays a link.
TEST(FerramentaPastas, LinkParaArquivoForaDaPastaFicaLink) {
  TempDir fora, dir;
  fora.Write("alvo.txt", "alpha\n");
  // Wine 8 answers success and makes nothing.
  if (!CreateSymbolicLinkW(plat::WidenPath(dir / "l.txt").c_str(), plat::WidenPath(fora / "alvo.txt").c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      GetFileAttributesW(plat::WidenPath(dir / "l.txt").c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no symbolic links here";
  Execucao e = RodarFerramenta({"--no-backup", dir.path(), "*.txt", "alpha", "omega"});
  EXPECT_EQ(e.codigo, 0) << e.erro;
  EXPECT_EQ(fora.Read("alvo.txt"), "omega\r\n");
  DWORD atributos = GetFileAttributesW(plat::WidenPath(dir / "l.txt").c_str());
  EXPECT_NE(atributos, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(atributos & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Under Windows the same file under two hard links is rewritten once.
TEST(FerramentaPastas, ArquivoComDoisNomesEReescritoUmaVez) {
  TempDir dir;
  dir.Write("a.txt", "a\n");
  ASSERT_TRUE(CreateHardLinkW(plat::WidenPath(dir / "c.txt").c_str(), plat::WidenPath(dir / "a.txt").c_str(),
                              nullptr));
  Execucao e =
      RodarFerramenta({"--verbose", "--no-backup", "--case-sensitive", dir.path(), "*.txt", "a", "ab"});
  EXPECT_EQ(e.codigo, 0) << e.erro;
  EXPECT_EQ(dir.Read("a.txt"), "ab\r\n");
  EXPECT_EQ(dir.Read("c.txt"), "ab\r\n");
  EXPECT_TRUE(Contem(e.saida, "outro nome")) << e.saida;
}

#endif

#ifndef _WIN32
// Another run holding the folder, as the tool itself holds it: an advisory
// lock on the folder.
class OutraExecucao {
 public:
  explicit OutraExecucao(const std::string& pasta)
      : fd_(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~OutraExecucao() { Solta(); }
  bool Segura() const { return fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0; }
  void Solta() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};
#else
// Another run holding the folder, as the tool itself holds it: the mutex
// named after the folder's volume serial number and file index. A mutex
// belongs to the thread that took it, so one thread of its own takes it
// and lets it go.
class OutraExecucao {
 public:
  explicit OutraExecucao(const std::string& pasta) {
    HANDLE h = CreateFileW(plat::WidenPath(pasta).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE) return;
    bool conhecida = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!conhecida) return;
    wchar_t nome[96];
    swprintf(nome, 96, L"Global\\zreplace-folder-%08lx-%08lx%08lx",
             static_cast<unsigned long>(info.dwVolumeSerialNumber),
             static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow));
    std::promise<bool> tomada;
    std::future<bool> resposta = tomada.get_future();
    dona_ = std::thread([this, nome_ = std::wstring(nome), tomada = std::move(tomada)]() mutable {
      HANDLE mutex = CreateMutexW(nullptr, TRUE, nome_.c_str());
      tomada.set_value(mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS);
      soltar_.get_future().wait();
      if (mutex) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
      }
    });
    segura_ = resposta.get();
  }
  ~OutraExecucao() { Solta(); }
  bool Segura() const { return segura_; }
  void Solta() {
    if (!dona_.joinable()) return;
    soltar_.set_value();
    dona_.join();
  }

 private:
  std::promise<void> soltar_;
  std::thread dona_;
  bool segura_ = false;
};
#endif

// One run per folder at a time: while another holds the folder, --no-wait
// refuses and changes nothing; without it the run waits, then does its work.
TEST(FerramentaPastas, OutraExecucaoNaMesmaPasta) {
  TempDir dir;
  dir.Write("a.txt", "alpha\n");
  OutraExecucao outra(dir.path());
  ASSERT_TRUE(outra.Segura());
  Execucao recusada = RodarFerramenta({"--no-wait", "--no-backup", dir.path(), "*.txt", "alpha", "omega"});
  EXPECT_EQ(recusada.codigo, 1);
  EXPECT_TRUE(Contem(recusada.erro, "Outra execução está trabalhando na pasta \"" + dir.path() + "\""))
      << recusada.erro;
  EXPECT_EQ(dir.Read("a.txt"), "alpha\n");
  std::thread libera([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    outra.Solta();
  });
  Execucao esperou = RodarFerramenta({"--no-backup", dir.path(), "*.txt", "alpha", "omega"});
  libera.join();
  EXPECT_EQ(esperou.codigo, 0) << esperou.erro;
  EXPECT_EQ(dir.Read("a.txt"), "omega\r\n");
}

}  // namespace
