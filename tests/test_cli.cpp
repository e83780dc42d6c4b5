#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "shell/version.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/utf16.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace std::string_literals;

// <build>/tests/test_cli -> <build>/cli/zreplace-cli
std::string CaminhoDaFerramenta() {
  std::string caminho = plat::ExecutablePath();
  for (int i = 0; i < 2; ++i) caminho.erase(caminho.rfind(plat::kSeparator));
#ifdef _WIN32
  return caminho + "\\cli\\zreplace-cli.exe";
#else
  return caminho + "/cli/zreplace-cli";
#endif
}

struct Execucao {
  int codigo = -1;
  std::string saida, erro;
};

// Runs the tool with no terminal anywhere: input from the null device,
// output and errors into files.
Execucao Rodar(const std::vector<std::string>& argumentos) {
  TempDir capturas;
  std::string saida = capturas / "saida", erro = capturas / "erro";
  Execucao e;
#ifdef _WIN32
  // Quoted so that CommandLineToArgvW gives back each argument as it was.
  auto citar = [](const std::string& arg) {
    std::wstring largo = plat::Widen(arg), citado = L"\"";
    std::size_t barras = 0;
    for (wchar_t c : largo) {
      if (c == L'\\') {
        ++barras;
        continue;
      }
      citado.append(c == L'"' ? barras * 2 + 1 : barras, L'\\');
      barras = 0;
      citado += c;
    }
    citado.append(barras * 2, L'\\');
    return citado + L"\"";
  };
  std::wstring linha = citar(CaminhoDaFerramenta());
  for (const std::string& arg : argumentos) linha += L" " + citar(arg);
  SECURITY_ATTRIBUTES herdavel{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  auto criar = [&](const std::wstring& nome, DWORD acesso, DWORD disposicao) {
    return CreateFileW(nome.c_str(), acesso, FILE_SHARE_READ | FILE_SHARE_WRITE, &herdavel, disposicao,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE nulo = criar(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = criar(plat::Widen(saida), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = criar(plat::Widen(erro), GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW inicio{};
  inicio.cb = sizeof inicio;
  inicio.dwFlags = STARTF_USESTDHANDLES;
  inicio.hStdInput = nulo;
  inicio.hStdOutput = out;
  inicio.hStdError = err;
  PROCESS_INFORMATION processo{};
  BOOL criado = CreateProcessW(nullptr, linha.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &inicio, &processo);
  CloseHandle(nulo);
  CloseHandle(out);
  CloseHandle(err);
  if (!criado) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return e;
  }
  WaitForSingleObject(processo.hProcess, INFINITE);
  DWORD codigo = 0;
  GetExitCodeProcess(processo.hProcess, &codigo);
  CloseHandle(processo.hProcess);
  CloseHandle(processo.hThread);
  e.codigo = static_cast<int>(codigo);
#else
  std::vector<std::string> todos{CaminhoDaFerramenta()};
  todos.insert(todos.end(), argumentos.begin(), argumentos.end());
  std::vector<char*> argv;
  for (std::string& arg : todos) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acoes, 1, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&acoes, 2, erro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int falha = posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acoes);
  if (falha != 0) {
    ADD_FAILURE() << "posix_spawn failed: " << falha;
    return e;
  }
  int estado = 0;
  waitpid(pid, &estado, 0);
  e.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
#endif
  e.saida = ReadBytes(saida);
  e.erro = ReadBytes(erro);
  return e;
}

bool Contem(const std::string& texto, const std::string& parte) {
  return texto.find(parte) != std::string::npos;
}

// What the tool says about itself, and about a wrong command line: the error
// on one line and where the usage is told, never the whole help.
TEST(Cli, UsoVersaoEAjuda) {
  const std::string consulte = "Use --help para ver as opções.\n";
  auto recebidos = [&](int n) {
    return "São esperados 4 argumentos, PASTA FILTRO LOCALIZAR SUBSTITUIR; recebidos: " + std::to_string(n) +
           "\n" + consulte;
  };
  const std::string versao = "zreplace-cli " ZR_FILE_VERSION_TEXT "\n";
  const std::string ajuda = "Uso: zreplace-cli [opções] PASTA FILTRO LOCALIZAR SUBSTITUIR\n";
  struct Caso {
    std::vector<std::string> argumentos;
    int codigo;
    std::string saida;  // the help: its first line
    std::string erro;
  } casos[] = {
      {{}, 2, "", recebidos(0)},
      {{"a", "b", "c"}, 2, "", recebidos(3)},
      {{"a", "b", "c", "d", "e"}, 2, "", recebidos(5)},
      {{"--sem-isso", "a", "b", "c", "d"}, 2, "", "Opção desconhecida: --sem-isso\n" + consulte},
      {{"--", "--version", "b", "c"}, 2, "", recebidos(3)},
      {{"--version"}, 0, versao, ""},
      // Asking is enough: nothing runs and the rest is not checked.
      {{"--sem-isso", "a", "--version"}, 0, versao, ""},
      {{"--help"}, 0, ajuda, ""},
      {{"--version", "--help"}, 0, ajuda, ""},
  };
  for (const Caso& caso : casos) {
    std::string nome;
    for (const std::string& arg : caso.argumentos) nome += " " + arg;
    Execucao e = Rodar(caso.argumentos);
    EXPECT_EQ(e.codigo, caso.codigo) << nome;
    EXPECT_EQ(e.erro, caso.erro) << nome;
    if (caso.saida == ajuda) {
      EXPECT_EQ(e.saida.substr(0, ajuda.size()), ajuda) << nome;
      EXPECT_TRUE(Contem(e.saida, "\n  --version ")) << e.saida;
    } else {
      EXPECT_EQ(e.saida, caso.saida) << nome;
    }
  }
}

TEST(Cli, ErroDaCodigo1ComAMensagemDoRelatorio) {
  TempDir dir;
  std::string falta = dir / "não há";
  Execucao e = Rodar({falta, "*", "a", "b"});
  EXPECT_EQ(e.codigo, 1);
  EXPECT_EQ(e.erro, "Diretório não existe: " + falta + ".\n");
  EXPECT_EQ(e.saida, "");

  e = Rodar({dir.path(), "*", "", "b"});
  EXPECT_EQ(e.codigo, 1);
  EXPECT_EQ(e.erro, "Texto inválido para localizar.\n");
}

TEST(Cli, RegravaTextoComBackupEDeixaBinarioIntacto) {
  TempDir dir;
  const std::string binario = "PK\x03\x04\0\0ação\n"s;
  dir.Write("ção.txt", "uma ação\nduas AÇÃO\n");
  dir.Write("b.dat", binario);
  // UTF-8 in every argument: Windows hands it over only through the wide
  // command line.
  Execucao e = Rodar({"--verbose", "--case-sensitive", dir.path(), "*", "ação", "opção"});
  EXPECT_EQ(e.codigo, 0) << e.erro;
  EXPECT_EQ(e.erro, "");
  EXPECT_EQ(dir.Read("ção.txt"), "uma opção\r\nduas AÇÃO\r\n");
  EXPECT_EQ(dir.Read("ção.txt.bak"), "uma ação\nduas AÇÃO\n");
  EXPECT_EQ(dir.Read("b.dat"), binario);
  EXPECT_FALSE(dir.Exists("b.dat.bak"));
  // Not a terminal: no progress line and no summary, only what --verbose asks.
  EXPECT_TRUE(Contem(e.saida, "regravado: " + (dir / "ção.txt") + "\n")) << e.saida;
  EXPECT_TRUE(Contem(e.saida, "intacto (binário): " + (dir / "b.dat") + "\n")) << e.saida;
  EXPECT_FALSE(Contem(e.saida, "\r"));
  EXPECT_EQ(std::count(e.saida.begin(), e.saida.end(), '\n'), 2);

  e = Rodar({"--no-backup", dir.path(), "b*", "a", "b"});
  EXPECT_EQ(e.codigo, 0);
  EXPECT_EQ(e.saida, "");
  EXPECT_FALSE(dir.Exists("b.dat.bak"));
}

TEST(Cli, SubstituicaoVaziaSemTerminalRecusaEYesAceita) {
  TempDir dir;
  dir.Write("a.txt", "x-y-z\n");
  Execucao e = Rodar({dir.path(), "*.txt", "-", ""});
  EXPECT_EQ(e.codigo, 3);
  EXPECT_EQ(e.saida, "");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(dir.Read("a.txt"), "x-y-z\n");

  e = Rodar({dir.path(), "*.txt", "-", "", "--yes", "--no-backup"});
  EXPECT_EQ(e.codigo, 0) << e.erro;
  EXPECT_EQ(dir.Read("a.txt"), "xyz\r\n");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
}

TEST(Cli, SimulacaoContaEGravaNada) {
  TempDir dir;
  dir.Write("a.txt", "Alfa alfa\nalfa\n");
  dir.Write("b.txt", "beta\n");
  dir.Write("c.txt",
            "\xFF\xFE"
            "a\0"s);
  Execucao e = Rodar({"--dry-run", dir.path(), "*.txt", "ALFA", ""});
  EXPECT_EQ(e.codigo, 0) << e.erro;
  EXPECT_TRUE(Contem(e.saida, (dir / "a.txt") + ": 3 ocorrência(s)\n")) << e.saida;
  EXPECT_TRUE(Contem(e.saida, (dir / "b.txt") + ": 0 ocorrência(s)\n")) << e.saida;
  EXPECT_TRUE(Contem(e.saida, (dir / "c.txt") + ": binário, ficaria intacto\n")) << e.saida;
  EXPECT_TRUE(Contem(e.saida, "Total: 3 ocorrência(s) em 2 arquivo(s) de texto; 1 binário(s)\n")) << e.saida;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(dir.Read("a.txt"), "Alfa alfa\nalfa\n");
}

TEST(Cli, ErroNoMeioDaExecucaoParaComCodigo1) {
  TempDir dir;
  dir.Write("a.txt", "x\n");
#ifdef _WIN32
  ASSERT_TRUE(SetFileAttributesW(plat::WidenPath(dir / "a.txt").c_str(), FILE_ATTRIBUTE_READONLY));
#else
  ASSERT_EQ(chmod((dir / "a.txt").c_str(), 0444), 0);
#endif
  Execucao e = Rodar({"--no-backup", dir.path(), "*", "x", "y"});
  EXPECT_EQ(e.codigo, 1);
  EXPECT_TRUE(Contem(e.erro, "\"" + dir.path() + plat::kSeparator + "a.txt\".\n")) << e.erro;
  EXPECT_EQ(dir.Read("a.txt"), "x\n");
}

#ifndef _WIN32

// Runs the tool on a pseudo-terminal, typing `resposta` after the question.
Execucao RodarNoTerminal(const std::vector<std::string>& argumentos, const std::string& resposta) {
  std::vector<std::string> todos{CaminhoDaFerramenta()};
  todos.insert(todos.end(), argumentos.begin(), argumentos.end());
  std::vector<char*> argv;
  for (std::string& arg : todos) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int mestre = -1;
  pid_t pid = forkpty(&mestre, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  Execucao e;
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed";
    return e;
  }
  bool respondido = false;
  for (;;) {
    pollfd p{mestre, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    char bloco[512];
    ssize_t n = read(mestre, bloco, sizeof bloco);
    if (n <= 0) break;  // the tool has ended and closed the terminal
    e.saida.append(bloco, static_cast<std::size_t>(n));
    if (!respondido && Contem(e.saida, "[s/N] ")) {
      respondido = true;
      std::string linha = resposta + "\n";
      if (write(mestre, linha.data(), linha.size()) < 0) break;
    }
  }
  int estado = 0;
  waitpid(pid, &estado, 0);
  close(mestre);
  e.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  return e;
}

TEST(Cli, NoTerminalPerguntaMostraProgressoEResumo) {
  TempDir dir;
  dir.Write("a.txt", "x-y\n");
  Execucao nao = RodarNoTerminal({dir.path(), "*", "-", ""}, "n");
  EXPECT_EQ(nao.codigo, 3) << nao.saida;
  EXPECT_TRUE(Contem(nao.saida, "O texto de substituição está vazio. Continuar? [s/N] ")) << nao.saida;
  EXPECT_EQ(dir.Read("a.txt"), "x-y\n");

  Execucao sim = RodarNoTerminal({dir.path(), "*", "-", ""}, "s");
  EXPECT_EQ(sim.codigo, 0) << sim.saida;
  EXPECT_EQ(dir.Read("a.txt"), "xy\r\n");
  EXPECT_TRUE(Contem(sim.saida, "[0/1] Processando: " + (dir / "a.txt"))) << sim.saida;
  EXPECT_TRUE(Contem(sim.saida, "1 arquivo(s) regravado(s), 0 binário(s) intacto(s).")) << sim.saida;
}

#endif

}  // namespace
