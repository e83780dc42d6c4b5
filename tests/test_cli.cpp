/*
 * Runs the command-line tool with real arguments on temporary folders and checks its exit code,
 * both output streams and the files it leaves. The codes seen here are 0 for success, 1 for an
 * error during the run, 2 for wrong usage and 3 for an empty replacement that was not confirmed.
 * RodarFerramenta covers runs without a terminal; RodarNoTerminal gives the tool a
 * pseudo-terminal, because the question, the progress line and the summary appear only there.
 * Rewritten text files end their lines in CR LF, so inputs written with LF come back changed even
 * on lines without a match.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "shell/version.h"
#include "support/ferramenta.h"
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
  // ZR_FILE_VERSION_TEXT has to be a string literal, as it is joined with its neighbours at
  // compile time.
  const std::string versao = "zreplace-cli " ZR_FILE_VERSION_TEXT "\n";
  const std::string ajuda = "Uso: zreplace-cli [opções] PASTA FILTRO LOCALIZAR SUBSTITUIR\n";
  // In the row that starts with "--", what follows is no longer read as options, so --version
  // counts as a folder name and three arguments are reported.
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
    Execucao e = RodarFerramenta(caso.argumentos);
    EXPECT_EQ(e.codigo, caso.codigo) << nome;
    EXPECT_EQ(e.erro, caso.erro) << nome;
    // The help is recognised by its expected first line. Only that line and a few landmarks are
    // compared, so new options can be described without touching this test.
    if (caso.saida == ajuda) {
      EXPECT_EQ(e.saida.substr(0, ajuda.size()), ajuda) << nome;
      EXPECT_TRUE(Contem(e.saida, "\n  --version ")) << e.saida;
      EXPECT_TRUE(Contem(e.saida, "\n  --encoding=")) << e.saida;
      EXPECT_TRUE(e.saida.ends_with(".\n")) << e.saida;  // the prompt comes on a line of its own
    } else {
      EXPECT_EQ(e.saida, caso.saida) << nome;
    }
  }
}

TEST(Cli, ErroDaCodigo1ComAMensagemDoRelatorio) {
  TempDir dir;
  std::string falta = dir / "não há";
  Execucao e = RodarFerramenta({falta, "*", "a", "b"});
  EXPECT_EQ(e.codigo, 1);
  EXPECT_EQ(e.erro, "Diretório não existe: " + falta + ".\n");
  EXPECT_EQ(e.saida, "");

  // An empty search text gives code 1 and not 2: the number of arguments is right, and no hint
  // about --help follows the message.
  e = RodarFerramenta({dir.path(), "*", "", "b"});
  EXPECT_EQ(e.codigo, 1);
  EXPECT_EQ(e.erro, "Texto inválido para localizar.\n");
}

TEST(Cli, RegravaTextoComBackupEDeixaBinarioIntacto) {
  TempDir dir;
  // The s suffix keeps the NUL bytes in the string. The content also holds the searched word, so a
  // replacement made by mistake would show.
  const std::string binario = "PK\x03\x04\0\0ação\n"s;
  dir.Write("ção.txt", "uma ação\nduas AÇÃO\n");
  dir.Write("b.dat", binario);
  // UTF-8 in every argument: Windows hands it over only through the wide
  // command line.
  Execucao e = RodarFerramenta({"--verbose", "--case-sensitive", dir.path(), "*", "ação", "opção"});
  EXPECT_EQ(e.codigo, 0) << e.erro;
  EXPECT_EQ(e.erro, "");
  // The capitals stay because of --case-sensitive. The backup below keeps the former bytes, LF
  // line ends included.
  EXPECT_EQ(dir.Read("ção.txt"), "uma opção\r\nduas AÇÃO\r\n");
  EXPECT_EQ(dir.Read("ção.txt.bak"), "uma ação\nduas AÇÃO\n");
  EXPECT_EQ(dir.Read("b.dat"), binario);
  EXPECT_FALSE(dir.Exists("b.dat.bak"));
  // Not a terminal: no progress line and no summary, only what --verbose asks.
  EXPECT_TRUE(Contem(e.saida, "regravado: " + (dir / "ção.txt") + " [UTF-8]\n")) << e.saida;
  EXPECT_TRUE(Contem(e.saida, "intacto (binário): " + (dir / "b.dat") + "\n")) << e.saida;
  EXPECT_FALSE(Contem(e.saida, "\r"));
  // One line for each of the two files; a summary or progress line would raise the count.
  EXPECT_EQ(std::count(e.saida.begin(), e.saida.end(), '\n'), 2);

  // The filter leaves out the text file and its backup from the first run. Without --verbose an
  // untouched binary file is not mentioned.
  e = RodarFerramenta({"--no-backup", dir.path(), "b*", "a", "b"});
  EXPECT_EQ(e.codigo, 0);
  EXPECT_EQ(e.saida, "");
  EXPECT_FALSE(dir.Exists("b.dat.bak"));
}

TEST(Cli, SubstituicaoVaziaSemTerminalRecusaEYesAceita) {
  TempDir dir;
  dir.Write("a.txt", "x-y-z\n");
  // There is no terminal to ask on, so the empty replacement is refused before anything is
  // written, and the folder holds neither a backup nor a temporary file.
  Execucao e = RodarFerramenta({dir.path(), "*.txt", "-", ""});
  EXPECT_EQ(e.codigo, 3);
  EXPECT_EQ(e.saida, "");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(dir.Read("a.txt"), "x-y-z\n");

  // The options stand after the four arguments here, which must work as well as before them.
  e = RodarFerramenta({dir.path(), "*.txt", "-", "", "--yes", "--no-backup"});
  EXPECT_EQ(e.codigo, 0) << e.erro;
  EXPECT_EQ(dir.Read("a.txt"), "xyz\r\n");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
}

TEST(Cli, SimulacaoContaEGravaNada) {
  TempDir dir;
  dir.Write("a.txt", "Alfa alfa\nalfa\n");
  dir.Write("b.txt", "beta\n");
  // FF FE 00 00 is the UTF-32 LE byte order mark, whose first two bytes are also the UTF-16 LE
  // mark. The file must be reported as binary and not as UTF-16 text.
  dir.Write("c.txt",
            "\xFF\xFE\0\0"
            "a\0\0\0"s);
  // The replacement is empty and there is no --yes, yet the run succeeds: nothing is going to be
  // written, so nothing needs confirming. Case is ignored by default, so ALFA is found three times
  // in a.txt.
  Execucao e = RodarFerramenta({"--dry-run", dir.path(), "*.txt", "ALFA", ""});
  EXPECT_EQ(e.codigo, 0) << e.erro;
  EXPECT_TRUE(Contem(e.saida, (dir / "a.txt") + ": 3 ocorrência(s) [UTF-8]\n")) << e.saida;
  EXPECT_TRUE(Contem(e.saida, (dir / "b.txt") + ": 0 ocorrência(s) [UTF-8]\n")) << e.saida;
  EXPECT_TRUE(Contem(e.saida, (dir / "c.txt") + ": binário, ficaria intacto\n")) << e.saida;
  // The file with no match still counts as a text file, hence 3 in 2 files.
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
  Execucao e = RodarFerramenta({"--no-backup", dir.path(), "*", "x", "y"});
  EXPECT_EQ(e.codigo, 1);
  // Only the end of the message is checked, the quoted path, so the wording before it may vary.
  EXPECT_TRUE(Contem(e.erro, "\"" + dir.path() + plat::kSeparator + "a.txt\".\n")) << e.erro;
  EXPECT_EQ(dir.Read("a.txt"), "x\n");
}

#ifndef _WIN32

// Runs the tool on a pseudo-terminal, typing `resposta` after the question.
Execucao RodarNoTerminal(const std::vector<std::string>& argumentos, const std::string& resposta) {
  // The vector owns the strings that argv points into, so it is filled completely first; adding an
  // argument later could move them and leave the pointers dangling.
  std::vector<std::string> todos{CaminhoDaFerramenta()};
  todos.insert(todos.end(), argumentos.begin(), argumentos.end());
  std::vector<char*> argv;
  for (std::string& arg : todos) argv.push_back(arg.data());
  // The execv call finds the end of the list by this null pointer.
  argv.push_back(nullptr);
  int mestre = -1;
  pid_t pid = forkpty(&mestre, nullptr, nullptr, nullptr);
  // In the child. If execv fails, _exit leaves without running the exit handlers or flushing the
  // buffers copied from the test process.
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The child has the terminal as input, output and error stream, so both kinds of output arrive
  // in saida and erro stays empty.
  Execucao e;
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed";
    return e;
  }
  // The question stays in the collected output, so without this flag the answer would be typed
  // again after every later read.
  bool respondido = false;
  for (;;) {
    pollfd p{mestre, POLLIN, 0};
    // Waits at most ten seconds for each new piece of output, not for the whole run.
    if (poll(&p, 1, 10000) <= 0) break;
    char bloco[512];
    ssize_t n = read(mestre, bloco, sizeof bloco);
    // Linux reports the closed terminal as a read error (EIO) and not as end of file, so both
    // results end the loop.
    if (n <= 0) break;  // the tool has ended and closed the terminal
    e.saida.append(bloco, static_cast<std::size_t>(n));
    // Searched in all the output so far, since the question may arrive split over two reads.
    if (!respondido && Contem(e.saida, "[s/N] ")) {
      respondido = true;
      std::string linha = resposta + "\n";
      if (write(mestre, linha.data(), linha.size()) < 0) break;
    }
  }
  int estado = 0;
  // Comes before the close: closing the master side hangs up the terminal, and a tool still
  // running could be ended by that signal instead of by its own exit.
  waitpid(pid, &estado, 0);
  close(mestre);
  // A tool ended by a signal has no exit code; -1 cannot be mistaken for one.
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

  // The refused run left no backup, so "*" still finds one file and the progress line reads [0/1],
  // with 0 files finished while the first is being processed.
  Execucao sim = RodarNoTerminal({dir.path(), "*", "-", ""}, "s");
  EXPECT_EQ(sim.codigo, 0) << sim.saida;
  EXPECT_EQ(dir.Read("a.txt"), "xy\r\n");
  EXPECT_TRUE(Contem(sim.saida, "[0/1] Processando: " + (dir / "a.txt"))) << sim.saida;
  EXPECT_TRUE(Contem(sim.saida, "1 arquivo(s) regravado(s), 0 binário(s) intacto(s).")) << sim.saida;
}

#endif

}  // namespace

// --regex as a user runs it: groups in each encoding the tool tells apart
// by itself, the run's own count and preview, and a wrong pattern or
// replacement refused as wrong usage before any file is touched.
TEST(Cli, RegexPorLinhaEmCadaCodificacao) {
  TempDir dir;
  dir.Write("a.c", "old_foo old_bar\nx old_\n");
  dir.Write("w.c", "a\xE7\xE3o OLD_a\xE7\xE3o\n");               // Windows-1252
  dir.Write("u.c", "\xFF\xFE"s + "o\0l\0d\0_\0\xE7\0!\0\n\0"s);  // UTF-16 LE
  Execucao e = RodarFerramenta({"--dry-run", "-E", dir.path(), "*.c", "old_(\\w+)", "new_$1"});
  EXPECT_EQ(e.codigo, 0) << e.erro;
  // Two matches in a.c, where the "old_" at the end of a line has no word character after it; one
  // in w.c, where case is ignored; one in u.c, where ç counts as a word character and "!" does
  // not.
  EXPECT_TRUE(Contem(e.saida, "Total: 4 ocorrência(s) em 3 arquivo(s) de texto; 0 binário(s)\n")) << e.saida;
  // The named group is numbered too, so the second group is $2: "old_foo" gives "o" and "foo",
  // joined to "ofoo".
  e = RodarFerramenta({"--preview", "--regex", dir.path(), "a.c", "(?<w>o)ld_(\\w+)", "${w}$2"});
  EXPECT_EQ(e.codigo, 0) << e.erro;
  EXPECT_TRUE(Contem(e.saida, "-1: old_foo old_bar\n+1: ofoo obar\n")) << e.saida;
  EXPECT_EQ(dir.Read("a.c"), "old_foo old_bar\nx old_\n");

  e = RodarFerramenta({"-E", "--no-backup", dir.path(), "*.c", "old_(\\w+)", "new_$1"});
  EXPECT_EQ(e.codigo, 0) << e.erro;
  EXPECT_EQ(dir.Read("a.c"), "new_foo new_bar\r\nx old_\r\n");
  EXPECT_EQ(dir.Read("w.c"), "a\xE7\xE3o new_a\xE7\xE3o\r\n");
  // The mark and the two-byte units are kept, and the added CR takes two bytes like the rest.
  EXPECT_EQ(dir.Read("u.c"), "\xFF\xFE"s + "n\0e\0w\0_\0\xE7\0!\0\r\0\n\0"s);

  // A replacement the code page cannot hold fails that file, as the
  // literal search does.
  e = RodarFerramenta({"-E", "--no-backup", dir.path(), "w.c", "new", "→"});
  EXPECT_EQ(e.codigo, 1);
  EXPECT_TRUE(Contem(e.erro, "Windows-1252")) << e.erro;
  EXPECT_EQ(dir.Read("w.c"), "a\xE7\xE3o new_a\xE7\xE3o\r\n");
}

TEST(Cli, RegexInvalidaEUsoIncorreto) {
  TempDir dir;
  dir.Write("a.txt", "ab\n");
  const std::string consulte = "\nUse --help para ver as opções.\n";
  // Each row holds a pattern and a replacement, then the message. Positions count characters from
  // 1, not bytes: in "é$2" the $ is at 2 although é takes two bytes in UTF-8.
  const std::pair<std::vector<std::string>, std::string> casos[] = {
      {{"(ab", "x"}, "Expressão regular inválida: parêntese sem par (posição 1)"},
      {{"a{2,1}", "x"}, "Expressão regular inválida: intervalo invertido (posição 2)"},
      {{"x(?=y)", "x"}, "Expressão regular inválida: look-around não é suportado (posição 2)"},
      {{"(a)", "é$2"}, "Substituição inválida: grupo inexistente (posição 2)"},
      {{"(a)", "${nome}"}, "Substituição inválida: grupo inexistente (posição 1)"},
      {{"a", "US$ 1"}, "Substituição inválida: $ sem grupo (use $$ para um cifrão) (posição 3)"},
  };
  for (const auto& [textos, mensagem] : casos) {
    Execucao e = RodarFerramenta({"-E", "--yes", dir.path(), "*.txt", textos[0], textos[1]});
    EXPECT_EQ(e.codigo, 2) << textos[0];
    EXPECT_EQ(e.erro, mensagem + consulte);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(dir.Read("a.txt"), "ab\n");
  }
  // Without -E the same texts are plain text.
  Execucao e = RodarFerramenta({"--no-backup", dir.path(), "*.txt", "(ab", "x"});
  // The file does not contain "(ab", so this also shows that finding nothing is no error.
  EXPECT_EQ(e.codigo, 0) << e.erro;
}
