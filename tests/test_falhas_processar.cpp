// Faults that strike one file in the middle of a replace run, on real
// folders. Whatever the fault, the run stops at that file with its message,
// that file and the ones after it keep every byte, the files before it stay
// rewritten, an older backup survives a backup that could not be made, and
// no temporary file is left behind.
//
// The fault is set off as the run reaches its second file (from the status
// callback), so the first file is known to be rewritten already. Real faults
// of the system (a file-size limit, a full or read-only file system) are
// raised in a child process, so that limits and mounts never reach the test
// runner; the child describes what the run left and the parent compares.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "catalogs/erro.h"
#include "engine/execucao/arvore.h"
#include "engine/execucao/processar.h"
#include "platform/files.h"
#include "platform/replace_session.h"
#include "platform/seam.h"
#include "support/falhas.h"
#include "support/seam_troca.h"
#ifdef _WIN32
#include "support/segurador.h"
#endif
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/utf16.h"
#else
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

namespace {

const std::string kSep(1, plat::kSeparator);
const char* const kNomes[] = {"a.txt", "b.txt", "c.txt"};
constexpr std::size_t kTamanho = 200000;

// LF breaks and several occurrences: the rewrite changes both, so a file
// rewritten and a file left alone can never be mistaken for each other.
std::string Antigo(char marca) {
  std::string linha = std::string("alpha ") + marca + " beta\n";
  std::string texto;
  while (texto.size() < kTamanho) texto += linha;
  return texto;
}

// The bytes a complete rewrite gives, worked out here independently of the
// engine: "alpha" becomes "omega" and every LF becomes CR LF.
std::string Novo(const std::string& antigo) {
  std::string novo;
  for (std::size_t i = 0; i < antigo.size();) {
    if (antigo.compare(i, 5, "alpha") == 0) {
      novo += "omega";
      i += 5;
    } else if (antigo[i] == '\n') {
      novo += "\r\n";
      ++i;
    } else {
      novo += antigo[i++];
    }
  }
  return novo;
}

std::string Anterior(const std::string& nome) { return "backup anterior de " + nome; }

// Called as the run reaches its second file, with that file's full path.
using Gatilho = std::function<void(const std::string& caminho)>;

void Trocar(std::string& texto, const std::string& de, const std::string& para) {
  for (std::size_t at = texto.find(de); at != std::string::npos; at = texto.find(de, at + para.size()))
    texto.replace(at, de.size(), para);
}

std::vector<std::string> Listar(const std::string& pasta) {
  namespace fs = std::filesystem;
  std::vector<std::string> nomes;
  for (const auto& entrada : fs::directory_iterator(fs::path(std::u8string(pasta.begin(), pasta.end())))) {
    std::u8string nome = entrada.path().filename().u8string();
    nomes.emplace_back(nome.begin(), nome.end());
  }
  return nomes;
}

// Runs the replace over three files of `pasta` and describes what it left.
// Files are named by their place in the run ("1", "2", "3"; files the run
// never reached come last) since the listing's order is the platform's.
// `apos` runs once the run has ended, before the files are looked at.
std::string Executar(
    const std::string& pasta, bool backup, const Gatilho& gatilho,
    const std::function<void()>& apos = [] {}) {
  std::map<std::string, std::string> antigo;
  char marca = 'A';
  for (const char* nome : kNomes) {
    antigo[nome] = Antigo(marca++);
    WriteBytes(pasta + kSep + nome, antigo[nome]);
    if (backup) WriteBytes(pasta + kSep + nome + ".bak", Anterior(nome));
  }

  TParametrosProcessamento p;
  p.Dir = pasta;
  p.Filtro = "*.txt";
  p.Localizar = "alpha";
  p.Substituir = "omega";
  p.Backup = backup;
  p.CaseSensitive = true;

  const std::string processando = "Processando: ";
  std::vector<std::string> ordem;  // paths in the order the run reached them
  std::string ultimoStatus = "(nenhum)";
  auto status = [&](const std::string& texto) {
    ultimoStatus = texto;
    if (texto.rfind(processando, 0) != 0) return;
    ordem.push_back(texto.substr(processando.size()));
    if (ordem.size() == 2) gatilho(ordem[1]);
  };
  std::string erro = "(nenhum)";
  try {
    Processar(
        p, [](const std::string&) { return false; }, status);
  } catch (const TErro& e) {
    erro = e.Mensagem();
  }
  apos();

  std::map<std::string, std::string> papel;
  std::vector<std::string> porPapel;
  for (const std::string& caminho : ordem) porPapel.push_back(caminho.substr(pasta.size() + 1));
  for (const char* nome : kNomes)
    if (std::find(porPapel.begin(), porPapel.end(), nome) == porPapel.end()) porPapel.push_back(nome);
  for (std::size_t i = 0; i < porPapel.size(); ++i) papel[porPapel[i]] = std::to_string(i + 1);
  if (ordem.size() >= 2) Trocar(erro, ordem[1], "<2>");
  if (!ordem.empty()) Trocar(erro, ordem[0], "<1>");

  std::map<std::string, std::string> linhas;
  for (const std::string& nome : Listar(pasta)) {
    std::string base = nome, sufixo;
    if (!papel.count(base) && base.ends_with(".bak")) {
      base.resize(base.size() - 4);
      sufixo = ".bak";
    }
    if (!papel.count(base)) {
      linhas["sobra " + nome] = "!";
      continue;
    }
    std::string& estado = linhas[papel[base] + sufixo];
    auto atributos = plat::GetAttributes(pasta + kSep + nome);
    if (atributos && (*atributos & plat::kAttrDirectory)) {
      estado = "pasta";
      continue;
    }
    std::string bytes = ReadBytes(pasta + kSep + nome);
    if (bytes == antigo[base])
      estado = "antigo";
    else if (bytes == Novo(antigo[base]))
      estado = "novo";
    else if (sufixo == ".bak" && bytes == Anterior(base))
      estado = "anterior";
    else
      estado = "outro (" + std::to_string(bytes.size()) + " bytes)";
  }
  std::string resumo =
      "erro: " + erro + "\nstatus: " + (ultimoStatus.empty() ? "repouso" : ultimoStatus) + "\n";
  for (const auto& [rotulo, estado] : linhas) resumo += rotulo + ": " + estado + "\n";
  return resumo;
}

// What a run must leave when its second file fails: the first rewritten (and
// backed up), the second as `segundo` ("antigo"; nothing when it is gone),
// the second's older backup kept, the third untouched.
std::string Esperado(const std::string& erro, bool backup, const std::string& segundo = "antigo",
                     const std::string& backupSegundo = "anterior") {
  std::string r = "erro: " + erro + "\nstatus: repouso\n1: novo\n";
  if (backup) r += "1.bak: antigo\n";
  if (!segundo.empty()) r += "2: " + segundo + "\n";
  if (backup) r += "2.bak: " + backupSegundo + "\n";
  r += "3: antigo\n";
  if (backup) r += "3.bak: anterior\n";
  return r;
}

TEST(FalhasNaExecucao, LeituraOuGravacaoQueFalhaNoMeioDoSegundoArquivo) {
  struct Caso {
    const char* nome;
    FalhaNoSeam::Tipo tipo;
    bool backup;
    std::string erro;
  } casos[] = {
      {"gravacao", FalhaNoSeam::Gravacao, false, "Stream write error"},
      {"gravacao do backup", FalhaNoSeam::Gravacao, true, "Stream write error"},
      {"leitura", FalhaNoSeam::Leitura, false, "Stream read error"},
      {"leitura do backup", FalhaNoSeam::Leitura, true, "Stream read error"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TempDir dir;
    FalhaNoSeam falha;
    // 20,000 bytes into a 200,000-byte file: past the binary check's look
    // at the start, well before the end.
    std::string resumo =
        Executar(dir.path(), caso.backup, [&](const std::string&) { falha.Armar(caso.tipo, 20000); });
    FalhaNoSeam::Desarmar();
    EXPECT_EQ(resumo, Esperado(caso.erro, caso.backup));
  }
}

TEST(FalhasNaExecucao, ArquivoSomeOuViraPastaEntreListagemEReescrita) {
  for (bool backup : {false, true}) {
    for (bool viraPasta : {false, true}) {
      SCOPED_TRACE(std::string(backup ? "com" : "sem") + " backup" + (viraPasta ? ", vira pasta" : ""));
      TempDir dir;
      std::string resumo = Executar(dir.path(), backup, [&](const std::string& caminho) {
        ASSERT_TRUE(plat::RemoveFile(caminho));
        if (viraPasta) {
          ASSERT_TRUE(plat::CreateFolders(caminho));
        }
      });
      EXPECT_EQ(resumo, Esperado("Unable to open file \"<2>\"", backup, viraPasta ? "pasta" : ""));
    }
  }
}

#ifndef _WIN32
// Runs `corpo` in a child process and returns what it returned; a child that
// dies is described instead. "SKIP: ..." from the child skips the test.
std::string EmProcessoFilho(const std::function<std::string()>& corpo) {
  int canal[2];
  if (pipe(canal) != 0) return "pipe falhou";
  std::fflush(nullptr);
  pid_t filho = fork();
  if (filho < 0) return "fork falhou";
  if (filho == 0) {
    close(canal[0]);
    std::string saida;
    try {
      saida = corpo();
    } catch (const std::exception& e) {
      saida = std::string("excecao no filho: ") + e.what();
    }
    for (std::size_t feito = 0; feito < saida.size();) {
      ssize_t n = write(canal[1], saida.data() + feito, saida.size() - feito);
      if (n <= 0) break;
      feito += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(canal[1]);
  std::string saida;
  char bloco[4096];
  for (ssize_t n; (n = read(canal[0], bloco, sizeof bloco)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    saida.append(bloco, static_cast<std::size_t>(n));
  }
  close(canal[0]);
  int estado = 0;
  while (waitpid(filho, &estado, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
    saida += "\nfilho terminou de forma anormal: " + std::to_string(estado);
  return saida;
}
#endif

// Each system call of the durable path fails, once at its n-th use or at
// every use from its n-th on, in one folder and in a tree worked by one and
// by two workers, with backups and without. Whatever fails, the run either
// ends done, every file new and every backup the old bytes, or ends with a
// message naming a file or folder of its own; every file holds its old or
// its new bytes, every backup the old bytes or what it held before, and no
// temporary name is left in any folder. A name that could not be removed
// (its removal failing) is left to the next run's clean-up, which removes
// it.
struct FalhaNaChamada {
  static inline std::string qual;
  static inline int aPartirDe = 0;
  static inline bool persistente = false;
  static inline std::atomic<int> usos{0};
  static inline std::atomic<bool> falhou{false};
  static inline std::mutex guardaChamadas;
  static inline std::set<std::string> chamadas;  // entries the run reached
  static bool Agora(const char* chamada) {
    {
      std::lock_guard<std::mutex> trava(guardaChamadas);
      chamadas.insert(chamada);
    }
    if (qual != chamada) return false;
    const int uso = ++usos;
    const bool agora = persistente ? uso >= aPartirDe : uso == aPartirDe;
    if (agora) falhou = true;
    return agora;
  }
  static constexpr int kEio = 5;  // EIO; ERROR_ACCESS_DENIED
  template <typename R>
  static R Erro() {
    if constexpr (std::is_same_v<R, plat::SystemError>) {
      return plat::SystemError{kEio};
    } else {
      errno = kEio;
      return R(-1);
    }
  }
};

#define ZR_FALHA_EM(campo)                                               \
  c.campo = [](auto... a) {                                              \
    using R = decltype(plat::seam::System().campo(a...));                \
    if (FalhaNaChamada::Agora(#campo)) return FalhaNaChamada::Erro<R>(); \
    return plat::seam::System().campo(a...);                             \
  }

plat::seam::Calls ChamadasQueFalham() {
  plat::seam::Calls c = plat::seam::System();
  ZR_FALHA_EM(read);
  ZR_FALHA_EM(write);
  ZR_FALHA_EM(create);
  ZR_FALHA_EM(truncate);
  ZR_FALHA_EM(allocate);
  ZR_FALHA_EM(chmod);
  ZR_FALHA_EM(chown);
  ZR_FALHA_EM(flush_handle);
  ZR_FALHA_EM(flush_folder_handle);
  ZR_FALHA_EM(flush_file);
  ZR_FALHA_EM(flush_file_system);
  ZR_FALHA_EM(flush_folder);
  ZR_FALHA_EM(replace);
  ZR_FALHA_EM(exchange);
  ZR_FALHA_EM(link);
  ZR_FALHA_EM(rename);
  ZR_FALHA_EM(unlink);
  ZR_FALHA_EM(unlink_in);
  ZR_FALHA_EM(open_existing);
  ZR_FALHA_EM(lease);
  return c;
}
#undef ZR_FALHA_EM

const char* const kChamadasDuraveis[] = {"read",
                                         "write",
                                         "create",
                                         "truncate",
                                         "allocate",
                                         "chmod",
                                         "chown",
                                         "flush_handle",
                                         "flush_folder_handle",
                                         "flush_file",
                                         "flush_file_system",
                                         "flush_folder",
                                         "replace",
                                         "exchange",
                                         "link",
                                         "rename",
                                         "unlink",
                                         "unlink_in",
                                         "open_existing",
                                         "lease"};

class ObservadorMudo final : public TObservadorExecucao {
 public:
  void Iniciado(const std::string&, std::size_t, std::size_t) override {}
  void Reescrito(const std::string&, const std::string&) override {}
  void Binario(const std::string&) override {}
  void Ignorado(const std::string&, TMotivoIgnorado) override {}
  void Contado(const std::string&, std::size_t, const std::string&) override {}
};

// A tree of three folders: two files at the top, one of them with a
// second name the filter does not list (rewritten in place), two in a
// subfolder, one below that. Every file has an older backup.
struct ArvoreDeFalhas {
  static constexpr const char* kArquivos[] = {"a.txt",     "ligado.txt",      "sub/c.txt",
                                              "sub/d.txt", "sub/fundo/e.txt", "sub/fundo/f.txt"};
  TempDir dir;
  std::map<std::string, std::string> antigo;

  std::string Caminho(const std::string& nome) const {
    std::string caminho = dir.path() + kSep + nome;
    if (kSep != "/") Trocar(caminho, "/", kSep);
    return caminho;
  }
  ArvoreDeFalhas() {
    EXPECT_TRUE(plat::CreateFolders(Caminho("sub/fundo")));
    char marca = 'A';
    for (const char* nome : kArquivos) {
      // Small files, larger than the binary check's look at the start.
      std::string texto;
      while (texto.size() < 12000) texto += std::string("alpha ") + marca + " beta\n";
      ++marca;
      antigo[nome] = texto;
      WriteBytes(Caminho(nome), texto);
      if (!SemBackupAnterior(nome)) WriteBytes(Caminho(std::string(nome) + ".bak"), Anterior(nome));
    }
#ifndef _WIN32
    EXPECT_EQ(::link(Caminho("ligado.txt").c_str(), Caminho("ligado.lnk").c_str()), 0);
    // Another user's file, where the run may give one away (as root): its
    // owner and mode are carried over by calls of their own.
    if (::geteuid() == 0) {
      EXPECT_EQ(::chown(Caminho("sub/d.txt").c_str(), 4242, 4242), 0);
      EXPECT_EQ(::chmod(Caminho("sub/d.txt").c_str(), 0640), 0);
    }
#endif
  }
  // The file rewritten in place has no backup yet: its backup's copy is a
  // new name.
  static bool SemBackupAnterior(const std::string& nome) { return nome == "ligado.txt"; }

  // What a later run does first in each folder: finishing what this one
  // left and removing its leftovers, without rewriting anything.
  void Limpar() const {
    plat::ReplaceSession sessao;
    for (const char* pasta : {"", "sub", "sub/fundo"}) EXPECT_FALSE(sessao.OpenFolder(Caminho(pasta)));
    EXPECT_FALSE(sessao.Close());
  }

  // Every name below the root that is of temporary form.
  std::vector<std::string> Sobras() const {
    namespace fs = std::filesystem;
    std::vector<std::string> sobras;
    for (const auto& entrada : fs::recursive_directory_iterator(fs::path(dir.path()))) {
      std::string nome = entrada.path().filename().string();
      if (plat::IsTemporaryName(nome)) sobras.push_back(entrada.path().string());
    }
    return sobras;
  }
};

enum class Forma { Pasta, Arvore1, Arvore2 };

// Runs the replace over the tree in the given form; the run's message, or
// "(nenhum)" for a run that reports done.
std::string RodarArvore(const ArvoreDeFalhas& arvore, Forma forma, bool backup) {
  TParametrosArvore p;
  p.parametros.Dir = arvore.dir.path();
  p.parametros.Filtro = "*.txt";
  p.parametros.Localizar = "alpha";
  p.parametros.Substituir = "omega";
  p.parametros.Backup = backup;
  p.parametros.CaseSensitive = true;
  p.recursivo = forma != Forma::Pasta;
  p.trabalhadores = forma == Forma::Arvore2 ? 2 : 1;
  ObservadorMudo observador;
  try {
    if (forma == Forma::Pasta)
      Processar(
          p.parametros, [](const std::string&) { return false; }, [](const std::string&) {});
    else
      ExecutarArvore(
          p, [](const std::string&) { return false; }, observador, TModoArvore::Reescrever);
  } catch (const TErro& erro) {
    return erro.Mensagem();
  }
  return "(nenhum)";
}

struct CasoDeFalha {
  const char* chamada;
  int vez;
  bool persistente;
  Forma forma;
  bool backup;
  // A batch per file: without backups, the old files a commit lets go are
  // written over by the next batch's new files of their folder.
  bool loteDeUm = false;
};

// Runs one case and says what is wrong with what it left ("" when all is
// well), and, after a "|", whether the call was made to fail.
std::string RodarCasoDeFalha(const CasoDeFalha& caso) {
#ifndef _WIN32
  // A journal folder of the case's own (it runs in a child process): the
  // children of one test draw the same random names, so journals kept by
  // earlier cases would name this case's files.
  TempDir estado;
  ::setenv("XDG_STATE_HOME", estado.path().c_str(), 1);
#endif
  ArvoreDeFalhas arvore;
  FalhaNaChamada::qual = caso.chamada;
  FalhaNaChamada::aPartirDe = caso.vez;
  FalhaNaChamada::persistente = caso.persistente;
  FalhaNaChamada::usos = 0;
  FalhaNaChamada::falhou = false;
  std::string erro;
  {
    TrocaDoSeam troca;
    plat::seam::calls = ChamadasQueFalham();
    const std::size_t lote = plat::ReplaceSession::BatchFiles();
    if (caso.loteDeUm) plat::ReplaceSession::BatchFiles() = 1;
    erro = RodarArvore(arvore, caso.forma, caso.backup);
    plat::ReplaceSession::BatchFiles() = lote;
  }
  std::string problemas;
  const bool concluido = erro == "(nenhum)";
  if (!concluido && !FalhaNaChamada::falhou) problemas += "falhou sem que nada falhasse\n";
  // The two texts the read and write errors have always had name no file.
  if (!concluido && erro.find(arvore.dir.path()) == std::string::npos && erro != "Stream read error" &&
      erro != "Stream write error")
    problemas += "a mensagem nao nomeia arquivo nem pasta: " + erro + "\n";
  // A name that could not be removed, or an in-place copy that failed
  // after it began (its file mixed, its complete new content kept), is
  // left to the next run, which finishes and removes what this one left.
  std::vector<std::string> sobras = arvore.Sobras();
  if (!sobras.empty() && (std::string(caso.chamada) == "unlink" || !concluido)) {
    arvore.Limpar();
    sobras = arvore.Sobras();
  }
  for (const auto& [nome, texto] : arvore.antigo) {
    const bool naArvore = caso.forma != Forma::Pasta || nome.find('/') == std::string::npos;
    const std::string agora = ReadBytes(arvore.Caminho(nome));
    const std::string anterior = ArvoreDeFalhas::SemBackupAnterior(nome) ? "" : Anterior(nome);
    const std::string bak =
        plat::GetAttributes(arvore.Caminho(nome + ".bak")) ? ReadBytes(arvore.Caminho(nome + ".bak")) : "";
    const bool bom =
        concluido && naArvore ? agora == Novo(texto) : agora == texto || (naArvore && agora == Novo(texto));
    const bool bakBom = concluido && naArvore ? bak == (caso.backup ? texto : anterior)
                                              : bak == anterior || (naArvore && caso.backup && bak == texto);
    if (!bom) problemas += nome + ": " + std::to_string(agora.size()) + " bytes nem antigos nem novos\n";
    if (!bakBom) problemas += nome + ".bak: " + std::to_string(bak.size()) + " bytes inesperados\n";
  }
#ifndef _WIN32
  if (ReadBytes(arvore.Caminho("ligado.lnk")) != ReadBytes(arvore.Caminho("ligado.txt")))
    problemas += "ligado.lnk deixou de ser o mesmo arquivo que ligado.txt\n";
#endif
  for (const std::string& sobra : sobras) problemas += "sobra " + sobra + "\n";
  if (!problemas.empty()) problemas = "erro: " + erro + "\n" + problemas;
  return problemas + "|" + (FalhaNaChamada::falhou ? "falhou" : "");
}

TEST(FalhasNaExecucao, CadaChamadaDoCaminhoDuravelFalhaSemPerderNada) {
  struct Modo {
    int vez;
    bool persistente;
  };
  const Modo modos[] = {{1, false}, {2, false}, {5, false}, {1, true}, {2, true}, {5, true}};
  const char* const nomesDasFormas[] = {"pasta", "arvore com 1", "arvore com 2"};
  std::set<std::string> falharam;
  for (const char* chamada : kChamadasDuraveis) {
    for (const Modo& modo : modos) {
      for (Forma forma : {Forma::Pasta, Forma::Arvore1, Forma::Arvore2}) {
        for (auto [backup, loteDeUm] : {std::pair{false, false}, {false, true}, {true, false}}) {
          // Windows writes over no old file: a batch per file is the same path there.
          if (loteDeUm && plat::kSeparator == '\\') continue;
          const CasoDeFalha caso{chamada, modo.vez, modo.persistente, forma, backup, loteDeUm};
          SCOPED_TRACE(std::string(chamada) + (modo.persistente ? " desde o uso " : " no uso ") +
                       std::to_string(modo.vez) + ", " + nomesDasFormas[static_cast<int>(forma)] +
                       (backup ? ", com backup" : "") + (loteDeUm ? ", um arquivo por lote" : ""));
#ifdef _WIN32
          std::string saida = RodarCasoDeFalha(caso);
#else
          // Each case in a process of its own: a crash is that case's
          // failure, and the others still run.
          std::string saida = EmProcessoFilho([&] { return RodarCasoDeFalha(caso); });
#endif
          const std::size_t barra = saida.rfind('|');
          if (barra != std::string::npos && saida.compare(barra + 1, std::string::npos, "falhou") == 0)
            falharam.insert(chamada);
          EXPECT_EQ(saida.substr(0, barra), "");
        }
      }
    }
  }
  // Entries never made to fail: Windows' own, or the narrowing of a
  // failed flush of the file system file by file (another test's).
  std::string nuncaFalharam;
  for (const char* chamada : kChamadasDuraveis)
    if (!falharam.count(chamada)) nuncaFalharam += std::string(chamada) + " ";
  std::cout << "nunca falharam: " << nuncaFalharam << "\n";
}

#ifdef _WIN32

// Another program holds the second file open, as it reaches it, with each
// sharing mode: a holder that allows the file's removal (a scanner, an
// indexer) changes nothing; one that allows writing only gets the file
// rewritten in place; one that allows neither, or keeps the file from
// being read, fails that file as in use, the first file new, the rest old,
// nothing left behind.
TEST(FalhasNaExecucaoWindows, ArquivoPresoPorOutroPrograma) {
  const std::string emUso = "O arquivo <2> está em uso por outro programa.";
  struct Caso {
    const char* compartilha;
    std::string erro;           // empty: the run is done
    std::string segundo;        // what the second file holds afterwards
    std::string backupSegundo;  // and its backup
  } casos[] = {
      {"nenhum", emUso, "antigo", "anterior"},
      {"leitura", emUso, "antigo", "antigo"},
      {"leitura+gravacao", "", "novo", "antigo"},
      {"tudo", "", "novo", "antigo"},
  };
  for (const Caso& caso : casos) {
    for (bool backup : {false, true}) {
      SCOPED_TRACE(std::string(caso.compartilha) + (backup ? ", com backup" : ", sem backup"));
      TempDir dir;
      std::unique_ptr<Segurador> segurador;
      std::string resumo = Executar(
          dir.path(), backup,
          [&](const std::string& caminho) {
            segurador = std::make_unique<Segurador>(caminho, caso.compartilha);
            ASSERT_EQ(segurador->Estado(), "pronto");
          },
          [&] { segurador.reset(); });
      if (caso.erro.empty()) {
        std::string tudoNovo = "erro: (nenhum)\nstatus: repouso\n";
        for (const char* n : {"1", "2", "3"})
          tudoNovo += std::string(n) + ": novo\n" + (backup ? std::string(n) + ".bak: antigo\n" : "");
        EXPECT_EQ(resumo, tudoNovo);
      } else {
        EXPECT_EQ(resumo, Esperado(caso.erro, backup, caso.segundo, caso.backupSegundo));
      }
    }
  }
}

// The steps of putting the second file in place, failed through the seam
// by their role: the one-step replace, moving the old file aside, moving
// the new one into the freed name, giving the old one its name back,
// removing the old one once the new one is in place, and the batch's
// flush. Windows reports a file held open as access denied (5) or a
// sharing violation (32); 19 (write-protected) stands for any other.
struct RoteiroDeFalhas {
  struct Regra {
    std::string papel;
    DWORD codigo;
    int vezes;  // -1: every time
  };
  static inline std::vector<Regra> regras;
  static inline std::string alvo;      // the second file, once the run reaches it
  static inline std::string afastado;  // where its old file was moved

  static bool Falha(const std::string& papel, plat::SystemError& erro) {
    for (Regra& regra : regras) {
      if (regra.papel != papel || regra.vezes == 0) continue;
      if (regra.vezes > 0) --regra.vezes;
      erro = plat::SystemError{static_cast<int>(regra.codigo)};
      return true;
    }
    return false;
  }
  static plat::seam::Calls Chamadas() {
    plat::seam::Calls c = plat::seam::System();
    c.flush_file = [](const std::string& p) {
      plat::SystemError erro;
      if (!alvo.empty() && Falha("flush", erro)) return erro;
      return plat::seam::System().flush_file(p);
    };
    c.replace = [](const std::string& de, const std::string& para) {
      plat::SystemError erro;
      if (para == alvo && Falha("substituir", erro)) return erro;
      return plat::seam::System().replace(de, para);
    };
    c.exchange = [](const std::string& de, const std::string& para) {
      plat::SystemError erro;
      if (para == alvo && Falha("substituir", erro)) return erro;
      return plat::seam::System().exchange(de, para);
    };
    c.rename = [](const std::string& de, const std::string& para) {
      plat::SystemError erro;
      if (de == alvo) {
        afastado = para;
        if (Falha("afastar", erro)) return erro;
      } else if (para == alvo && de == afastado) {
        if (Falha("devolver", erro)) return erro;
      } else if (para == alvo) {
        if (Falha("colocar", erro)) return erro;
      }
      return plat::seam::System().rename(de, para);
    };
    c.unlink = [](const std::string& caminho) {
      plat::SystemError erro;
      if (!afastado.empty() && caminho == afastado && Falha("remover afastado", erro)) return erro;
      return plat::seam::System().unlink(caminho);
    };
    return c;
  }
};

// Whatever step fails, and however often, the second file holds its old or
// its new bytes (or, where even giving the old file its name back fails,
// keeps them under a name the next run gives back), the run stops there in
// order, and the next run leaves every file new and nothing behind.
TEST(FalhasNaExecucaoWindows, CadaPassoDeColocarNoLugarFalha) {
  using Regra = RoteiroDeFalhas::Regra;
  const std::string tudoNovo = "erro: (nenhum)\nstatus: repouso\n1: novo\n2: novo\n3: novo\n";
  const std::string naoCria = Esperado("Unable to create file \"<2>\"", false);
  struct Caso {
    const char* nome;
    std::vector<Regra> regras;
    std::string esperado;  // leftovers aside
    std::size_t sobras;
    bool devolvido = false;  // the next run gives the old file its name back
  } casos[] = {
      {"preso permitindo a remocao", {{"substituir", 5, -1}}, tudoNovo, 0},
      {"preso sem permitir a remocao: reescrito no lugar",
       {{"substituir", 5, -1}, {"afastar", 32, -1}},
       tudoNovo,
       0},
      {"afastar sem permissao", {{"substituir", 5, -1}, {"afastar", 5, -1}}, naoCria, 0},
      {"substituir falha de outro modo", {{"substituir", 19, -1}}, naoCria, 0},
      {"colocar falha; o antigo volta", {{"substituir", 5, -1}, {"colocar", 19, 1}}, naoCria, 0},
      {"colocar falha duas vezes por um momento", {{"substituir", 5, -1}, {"colocar", 32, 2}}, tudoNovo, 0},
      {"colocar e devolver falham: o antigo fica guardado",
       {{"substituir", 5, -1}, {"colocar", 19, -1}, {"devolver", 19, -1}},
       "erro: Unable to create file \"<2>\"\nstatus: repouso\n1: novo\n3: antigo\n",
       2,
       true},
      // Every file is new, but the run left a name behind: it has not
      // finished, and says so once the folder is done.
      {"remover o antigo falha",
       {{"substituir", 5, -1}, {"remover afastado", 5, -1}},
       "erro: Stream write error\nstatus: repouso\n1: novo\n2: novo\n3: novo\n",
       1},
      {"flush falha por um momento", {{"flush", 32, 2}}, tudoNovo, 0},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TempDir dir;
    RoteiroDeFalhas::regras = caso.regras;
    RoteiroDeFalhas::alvo.clear();
    RoteiroDeFalhas::afastado.clear();
    std::string resumo;
    {
      TrocaDoSeam troca;
      plat::seam::calls = RoteiroDeFalhas::Chamadas();
      resumo =
          Executar(dir.path(), false, [](const std::string& caminho) { RoteiroDeFalhas::alvo = caminho; });
    }
    std::size_t sobras = 0;
    std::string semSobras;
    std::istringstream linhas(resumo);
    for (std::string linha; std::getline(linhas, linha);) {
      if (linha.rfind("sobra ", 0) == 0) {
        EXPECT_TRUE(plat::IsTemporaryName(linha.substr(6, linha.rfind(':') - 6))) << linha;
        ++sobras;
      } else {
        semSobras += linha + "\n";
      }
    }
    EXPECT_EQ(semSobras, caso.esperado);
    EXPECT_EQ(sobras, caso.sobras);
    // The next run puts back and removes exactly what this one left.
    TParametrosProcessamento p;
    p.Dir = dir.path();
    p.Filtro = "*.txt";
    p.Localizar = "alpha";
    p.Substituir = "omega";
    p.Backup = false;
    p.CaseSensitive = true;
    Processar(
        p, [](const std::string&) { return false; }, [](const std::string&) {});
    // An old file given its name back joins no listing taken before.
    char marca = 'A';
    for (const char* nome : kNomes) {
      const std::string antigo = Antigo(marca++), agora = dir.Read(nome);
      EXPECT_TRUE(agora == Novo(antigo) || (caso.devolvido && agora == antigo)) << nome;
    }
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  }
}

#else

// A mount namespace of the child's own, so its mounts vanish with it.
std::optional<std::string> MontagensProprias() {
  if (unshare(CLONE_NEWNS) != 0)
    return std::string("SKIP: sem namespace de montagem: ") + std::strerror(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("SKIP: mount --make-rprivate: ") + std::strerror(errno);
  return std::nullopt;
}

#define PULAR_SE_PEDIDO(resumo)             \
  do {                                      \
    if ((resumo).rfind("SKIP: ", 0) == 0) { \
      GTEST_SKIP() << (resumo);             \
    }                                       \
  } while (false)

TEST(FalhasNaExecucaoPosix, DiscoCheioPeloLimiteDeTamanhoDeArquivo) {
  // The kernel refuses the write that would pass the limit, as a full disk
  // does; SIGXFSZ ignored turns it into an error return.
  for (bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "com backup" : "sem backup");
    TempDir dir;
    std::string resumo = EmProcessoFilho([&] {
      return Executar(dir.path(), backup, [](const std::string&) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limite;
        getrlimit(RLIMIT_FSIZE, &limite);
        limite.rlim_cur = 65536;
        setrlimit(RLIMIT_FSIZE, &limite);
      });
    });
    EXPECT_EQ(resumo, Esperado("Stream write error", backup));
  }
}

TEST(FalhasNaExecucaoPosix, DiscoCheioDeVerdadeNumSistemaDeArquivosPequeno) {
  for (bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "com backup" : "sem backup");
    TempDir dir;
    std::string resumo = EmProcessoFilho([&]() -> std::string {
      if (auto pular = MontagensProprias()) return *pular;
      if (mount("zr-falhas", dir.path().c_str(), "tmpfs", 0, "size=4m") != 0)
        return std::string("SKIP: tmpfs: ") + std::strerror(errno);
      std::string pasta = dir / "dados";
      plat::CreateFolders(pasta);
      return Executar(pasta, backup, [&](const std::string&) {
        // Fill the file system to the brim, outside the run's folder. The
        // blocks the first file gave up are reused for the next temporary
        // file, so only a disk with no room left at all stops the second,
        // whose new content is larger than its old.
        int fd = open((dir / "enchimento").c_str(), O_WRONLY | O_CREAT, 0644);
        std::string bloco(65536, 'x');
        while (write(fd, bloco.data(), bloco.size()) > 0) {
        }
        close(fd);
      });
    });
    PULAR_SE_PEDIDO(resumo);
    EXPECT_EQ(resumo, Esperado("Stream write error", backup));
  }
}

// A nearly full disk: three files of 3 MiB with 4 MiB free. A batch of new
// files does not fit beside the old ones, so what is prepared goes in place
// and its old files' room is given back before the next file is written,
// as one file at a time would manage.
TEST(FalhasNaExecucaoPosix, DiscoQuaseCheioReescreveArquivoPorArquivo) {
  TempDir dir;
  std::string resumo = EmProcessoFilho([&]() -> std::string {
    if (auto pular = MontagensProprias()) return *pular;
    if (mount("zr-falhas", dir.path().c_str(), "tmpfs", 0, "size=13m") != 0)
      return std::string("SKIP: tmpfs: ") + std::strerror(errno);
    std::string linha = "alpha beta\r\n", texto;
    while (texto.size() < (3u << 20)) texto += linha;
    std::string resultado;
    for (const char* nome : kNomes) WriteBytes(dir / nome, texto);
    TParametrosProcessamento p;
    p.Dir = dir.path();
    p.Filtro = "*.txt";
    p.Localizar = "alpha";
    p.Substituir = "omega";
    p.CaseSensitive = true;
    try {
      Processar(
          p, [](const std::string&) { return false; }, [](const std::string&) {});
      resultado = "concluido\n";
    } catch (const TErro& e) {
      resultado = "erro: " + e.Mensagem() + " " + e.Detalhe() + "\n";
    }
    std::string novo = texto;
    Trocar(novo, "alpha", "omega");
    for (const std::string& nome : Listar(dir.path()))
      resultado += nome + ": " + (ReadBytes(dir / nome) == novo ? "novo" : "antigo") + "\n";
    return resultado;
  });
  PULAR_SE_PEDIDO(resumo);
  std::vector<std::string> linhas;
  std::istringstream leitor(resumo);
  for (std::string linha; std::getline(leitor, linha);) linhas.push_back(linha);
  std::sort(linhas.begin(), linhas.end());
  EXPECT_EQ(linhas, (std::vector<std::string>{"a.txt: novo", "b.txt: novo", "c.txt: novo", "concluido"}))
      << resumo;
}

TEST(FalhasNaExecucaoPosix, PastaQueNaoAceitaOTemporario) {
  // Root ignores permission bits, so it gets a read-only mount of the folder
  // instead; anyone else gets a folder without the write bit.
  for (bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "com backup" : "sem backup");
    TempDir dir;
    std::string resumo = EmProcessoFilho([&]() -> std::string {
      bool raiz = geteuid() == 0;
      if (raiz) {
        if (auto pular = MontagensProprias()) return *pular;
        if (mount(dir.path().c_str(), dir.path().c_str(), nullptr, MS_BIND, nullptr) != 0)
          return std::string("SKIP: bind mount: ") + std::strerror(errno);
      }
      return Executar(dir.path(), backup, [&](const std::string&) {
        if (raiz)
          mount(nullptr, dir.path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
        else
          chmod(dir.path().c_str(), 0555);
      });
    });
    chmod(dir.path().c_str(), 0755);
    PULAR_SE_PEDIDO(resumo);
    // The first file's temporary file cannot be removed from a folder that
    // has turned read-only; it carries the temporary form, which no run
    // lists, so that is all that may be left.
    std::string semSobras;
    std::istringstream linhas(resumo);
    for (std::string linha; std::getline(linhas, linha);) {
      std::string nome = linha.substr(0, linha.rfind(':'));
      if (nome.rfind("sobra ", 0) == 0 && plat::IsTemporaryName(nome.substr(6))) continue;
      semSobras += linha + "\n";
    }
    // The first file was ready but not yet in its place when the folder
    // turned read-only: it cannot be put there, and nothing after it runs.
    // Its backup by a second name takes its name first, at the commit, and
    // cannot either: the older backup stays.
    EXPECT_EQ(
        semSobras,
        backup ? "erro: Unable to create file \"<1>.bak\"\nstatus: repouso\n1: antigo\n1.bak: anterior\n"
                 "2: antigo\n2.bak: anterior\n3: antigo\n3.bak: anterior\n"
               : "erro: Unable to create file \"<1>\"\nstatus: repouso\n1: antigo\n2: antigo\n3: antigo\n");
  }
}

TEST(FalhasNaExecucaoPosix, LinkFisicoComDiscoCheioGuardaOsBytesAntigos) {
  // A file with a second hard link is rewritten in place once its complete
  // new content sits in the temporary file. With the disk nearly full, the
  // temporary copy fits but the in-place rewrite does not.
  TempDir dir;
  const std::string antigo(100000, '\n'), novo = Novo(antigo);  // twice the size
  std::string resumo = EmProcessoFilho([&]() -> std::string {
    if (auto pular = MontagensProprias()) return *pular;
    if (mount("zr-falhas", dir.path().c_str(), "tmpfs", 0, "size=2m") != 0)
      return std::string("SKIP: tmpfs: ") + std::strerror(errno);
    const std::string pasta = dir / "dados";
    plat::CreateFolders(pasta);
    WriteBytes(pasta + "/a.txt", antigo);
    if (link((pasta + "/a.txt").c_str(), (pasta + "/a.lnk").c_str()) != 0) return "link falhou";
    // Room for the temporary copy and half of what the rewrite then needs.
    struct statvfs fs;
    statvfs(dir.path().c_str(), &fs);
    std::size_t deixar = novo.size() + (novo.size() - antigo.size()) / 2;
    WriteBytes(dir / "enchimento", std::string(fs.f_bavail * fs.f_frsize - deixar, 'x'));

    TParametrosProcessamento p;
    p.Dir = pasta;
    p.Filtro = "*.txt";
    p.Localizar = "alpha";
    p.Substituir = "omega";
    std::string erro = "(nenhum)";
    try {
      Processar(
          p, [](const std::string&) { return false; }, [](const std::string&) {});
    } catch (const TErro& e) {
      erro = e.Mensagem();
    }
    std::string r = "erro: " + erro + "\n";
    for (const std::string& nome : Listar(pasta)) {
      std::string bytes = ReadBytes(pasta + "/" + nome);
      r += nome + ": " +
           (bytes == antigo ? "antigo"
            : bytes == novo ? "novo"
                            : std::to_string(bytes.size()) + " bytes") +
           "\n";
    }
    return r;
  });
  PULAR_SE_PEDIDO(resumo);
  // Too little room for the rewrite in place: it must fail before the first
  // old byte is overwritten, and nothing may be left beside the two names.
  // Writing first and failing part-way would leave both names half new.
  const std::size_t fimErro = resumo.find('\n') + 1;
  EXPECT_NE(resumo.substr(0, fimErro), "erro: (nenhum)\n") << resumo;
  EXPECT_EQ(resumo.substr(fimErro), "a.lnk: antigo\na.txt: antigo\n") << resumo;
}

// A link the rule allows leads into a folder its owner controls. Swapping
// that folder for a link once the file is being read (here: at its first
// read) sends nothing of the run elsewhere: the new file, and its
// temporary, go where the file read is, never into the folder the new link
// names.
TEST(FalhasNaExecucaoPosix, PastaTrocadaAtrasDeLinkPermitido) {
  // qemu-user answers absolute paths from its guest's system folder first,
  // "/" included: a walk from the root then finds none of the test's
  // folders. The kernel's own record of the root tells.
  struct stat raiz, real;
  if (::stat("/", &raiz) == 0 && ::stat("/proc/self/root/.", &real) == 0 &&
      (raiz.st_dev != real.st_dev || raiz.st_ino != real.st_ino))
    GTEST_SKIP() << "\"/\" is not the root here (an emulator's guest folder)";
  TempDir dir;
  const std::string pasta = dir / "pasta", dele = dir / "dele", alvo = dir / "alvo";
  for (const std::string& p : {pasta, dele, alvo}) ASSERT_TRUE(plat::CreateFolders(p));
  WriteBytes(dele + "/f.txt", "alpha\n");
  WriteBytes(alvo + "/f.txt", "alheio\n");
  ASSERT_EQ(::symlink((dele + "/f.txt").c_str(), (pasta + "/f.txt").c_str()), 0);
  static std::string trocar, para;
  static ino_t lido;
  struct stat st;
  ASSERT_EQ(::stat((dele + "/f.txt").c_str(), &st), 0);
  lido = st.st_ino;
  trocar = dele;
  para = alvo;
  TrocaDoSeam seam;
  seam->read = [](intptr_t h, void* b, std::size_t n) {
    struct stat de;
    if (!trocar.empty() && ::fstat(static_cast<int>(h), &de) == 0 && de.st_ino == lido) {
      ::rename(trocar.c_str(), (trocar + "-movida").c_str());
      ::symlink(para.c_str(), trocar.c_str());
      trocar.clear();
    }
    return plat::seam::System().read(h, b, n);
  };
  TParametrosProcessamento p;
  p.Dir = pasta;
  p.Filtro = "*.txt";
  p.Localizar = "alpha";
  p.Substituir = "omega";
  p.Backup = false;
  Processar(
      p, [](const std::string&) { return true; }, [](const std::string&) {});
  EXPECT_TRUE(trocar.empty()) << "the file was never read";
  EXPECT_EQ(ReadBytes(alvo + "/f.txt"), "alheio\n");
  EXPECT_EQ(Listar(alvo), std::vector<std::string>{"f.txt"});
  EXPECT_EQ(ReadBytes(dele + "-movida/f.txt"), "omega\r\n");
  EXPECT_EQ(Listar(dele + "-movida"), std::vector<std::string>{"f.txt"});
}

#endif

}  // namespace
