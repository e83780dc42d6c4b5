/*
 * Starts the command-line tool as a child process and collects its exit code and both output
 * streams. The streams go to files in a temporary directory, which are read back only after the
 * child has ended, so a large output cannot block it as a full pipe would. The Windows and POSIX
 * branches differ in how they build the arguments and redirect the handles, then share the reading
 * at the end. A failed start is reported to the running test and returns the initial code of -1.
 */
#include "support/ferramenta.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/utf16.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// <build>/tests/<test> -> <build>/cli/zreplace-cli
std::string CaminhoDaFerramenta() {
  std::string caminho = plat::ExecutablePath();
  // Each pass drops the last component together with its separator: first the test's own name,
  // then its directory.
  for (int i = 0; i < 2; ++i) caminho.erase(caminho.rfind(plat::kSeparator));
#ifdef _WIN32
  return caminho + "\\cli\\zreplace-cli.exe";
#else
  return caminho + "/cli/zreplace-cli";
#endif
}

Execucao RodarFerramenta(const std::vector<std::string>& argumentos) {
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
      // Backslashes are special only when a quote follows. The run before a quote is doubled and
      // one more escapes the quote, so one backslash and a quote become three backslashes and a
      // quote; before other characters the run is copied unchanged.
      citado.append(c == L'"' ? barras * 2 + 1 : barras, L'\\');
      barras = 0;
      citado += c;
    }
    // The closing quote follows the trailing backslashes, so these are doubled too.
    citado.append(barras * 2, L'\\');
    return citado + L"\"";
  };
  std::wstring linha = citar(CaminhoDaFerramenta());
  for (const std::string& arg : argumentos) linha += L" " + citar(arg);
  // The child can use the three handles only if they are inheritable, and CreateProcessW is told
  // to inherit below.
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
  // A tool killed by a signal has no exit code and reports -1.
  e.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
#endif
  e.saida = ReadBytes(saida);
  e.erro = ReadBytes(erro);
  return e;
}
