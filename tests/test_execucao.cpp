// The one run over a folder or a tree, where it must hold with several
// workers: a flush that keeps failing, and links that appear while the
// folders are shared out among workers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "catalogs/erro.h"
#include "engine/execucao/arvore.h"
#include "engine/execucao/interrupcao.h"
#include "platform/files.h"
#include "platform/seam.h"
#include "support/seam_troca.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kAntigo = "um alpha\r\ndois\r\n";
const std::string kNovo = "um alpha!\r\ndois\r\n";

class TObservadorCalado final : public TObservadorExecucao {
 public:
  std::function<void(const std::string&)> aoIniciar;
  void Iniciado(const std::string& caminho, std::size_t, std::size_t) override {
    if (aoIniciar) aoIniciar(caminho);
  }
  void Reescrito(const std::string&, const std::string&) override {}
  void Binario(const std::string&) override {}
  void Ignorado(const std::string&, TMotivoIgnorado) override {}
  void Contado(const std::string&, std::size_t, const std::string&) override {}
};

// "p07/f3.txt"; built in a buffer, as GCC 12 warns wrongly of chained
// string sums at -O3.
std::string Nome(int pasta, int arquivo = -1) {
  char nome[32];
  if (arquivo < 0)
    std::snprintf(nome, sizeof nome, "p%02d", pasta);
  else
    std::snprintf(nome, sizeof nome, "p%02d%cf%d.txt", pasta, plat::kSeparator, arquivo);
  return nome;
}

// `pastas` folders of `arquivos` files each under the temporary folder.
void MontarArvore(const TempDir& dir, int pastas, int arquivos) {
  for (int p = 0; p < pastas; ++p) {
    dir.MakeFolder(Nome(p));
    for (int a = 0; a < arquivos; ++a) WriteBytes(dir / Nome(p, a), kAntigo);
  }
}

TParametrosArvore Arvore(const std::string& raiz, bool backup, unsigned trabalhadores) {
  TParametrosArvore arvore;
  arvore.parametros.Dir = raiz;
  arvore.parametros.Filtro = "*.txt";
  // The replacement holds the search: a file rewritten twice shows it.
  arvore.parametros.Localizar = "alpha";
  arvore.parametros.Substituir = "alpha!";
  arvore.parametros.Backup = backup;
  arvore.recursivo = true;
  arvore.trabalhadores = trabalhadores;
  return arvore;
}

// Every user file holds its old or its new bytes, every backup the old
// ones, and nothing else is in the tree.
void ConferirArvore(const std::string& raiz) {
  for (const fs::directory_entry& entrada : fs::recursive_directory_iterator(raiz)) {
    if (entrada.is_directory() || entrada.is_symlink()) continue;
    const std::string nome = entrada.path().filename().string();
    const std::string bytes = ReadBytes(entrada.path().string());
    if (nome.ends_with(".txt.bak"))
      EXPECT_EQ(bytes, kAntigo) << entrada.path();
    else if (nome.ends_with(".txt"))
      EXPECT_TRUE(bytes == kAntigo || bytes == kNovo) << entrada.path() << ": " << bytes;
    else
      ADD_FAILURE() << "left behind: " << entrada.path();
  }
}

// Fails every call of one flush from its n-th on, as a pulled stick does.
std::atomic<int> chamadas{0};
int aPartirDe = 0;
plat::SystemError Falha() {
  if (++chamadas >= aPartirDe) return plat::SystemError{5};  // EIO
  return {};
}

TEST(ExecucaoUnica, DescargaQueSempreFalhaNomeiaUmArquivoReal) {
  struct TCaso {
    const char* chamada;
    void (*armar)(plat::seam::Calls&);
    bool semprePara;  // failing from the first call, the run cannot end well
  };
  const TCaso casos[] = {
      // Which flush a batch takes depends on the file system (a file's own
      // stands in for the file system's): each alone may go unused.
      {"file", [](plat::seam::Calls& c) { c.flush_file = [](const std::string&) { return Falha(); }; },
       false},
      {"folder",
       [](plat::seam::Calls& c) {
         c.flush_folder = [](const std::string&) { return Falha(); };
         c.flush_folder_handle = [](intptr_t) { return Falha(); };
       },
       false},
      {"file system", [](plat::seam::Calls& c) { c.flush_file_system = [](intptr_t) { return Falha(); }; },
       false},
      // A stick pulled out: every flush fails from then on.
      {"every flush",
       [](plat::seam::Calls& c) {
         c.flush_file = [](const std::string&) { return Falha(); };
         c.flush_handle = [](intptr_t) { return Falha(); };
         c.flush_folder = [](const std::string&) { return Falha(); };
         c.flush_folder_handle = [](intptr_t) { return Falha(); };
         c.flush_file_system = [](intptr_t) { return Falha(); };
       },
       true},
  };
  for (const TCaso& caso : casos)
    for (int n : {1, 2, 5})
      for (unsigned trabalhadores : {1u, 2u})
        for (bool backup : {false, true}) {
          std::ostringstream caso_;
          caso_ << caso.chamada << " from call " << n << ", " << trabalhadores << " workers, backup "
                << (backup ? "on" : "off");
          SCOPED_TRACE(caso_.str());
          TempDir dir;
          MontarArvore(dir, 20, 3);
          TObservadorCalado observador;
          std::string caminho;
          {
            TrocaDoSeam troca;
            (void)troca;
            chamadas = 0;
            aPartirDe = n;
            caso.armar(plat::seam::calls);
            try {
              ExecutarArvore(
                  Arvore(dir.path(), backup, trabalhadores), [](const std::string&) { return true; },
                  observador, TModoArvore::Reescrever);
            } catch (const TErro& erro) {
              caminho = erro.Caminho();
              EXPECT_EQ(erro.Mensagem().find('\0'), std::string::npos);
            }
          }
          // A flush that fails only on the last calls may let the run end;
          // one that fails from the first never does.
          if (n == 1 && caso.semprePara) {
            EXPECT_FALSE(caminho.empty());
          }
          if (!caminho.empty()) {
            // A backup that could not be made is named as the file it was
            // to be.
            const std::string real = caminho.ends_with(".bak") && !plat::GetAttributes(caminho)
                                         ? caminho.substr(0, caminho.size() - 4)
                                         : caminho;
            EXPECT_TRUE(plat::GetAttributes(real).has_value()) << caminho;
          }
          ConferirArvore(dir.path());
        }
}

// Another account's file the runner may write, whose access list the new
// file cannot be given: the folder's inheritance applies and the file is
// rewritten all the same.
TEST(ExecucaoUnica, ListaDeAcessoRecusadaDeixaAHerancaDaPasta) {
  TempDir dir;
  MontarArvore(dir, 1, 2);
  TObservadorCalado observador;
  {
    TrocaDoSeam troca;
    troca->set_access_list = [](intptr_t, const void*) { return plat::SystemError{5}; };
    TParametrosArvore arvore = Arvore(dir / Nome(0), true, 1);
    arvore.recursivo = false;
    ExecutarArvore(
        arvore, [](const std::string&) { return true; }, observador, TModoArvore::Reescrever);
  }
  for (const char* nome : {"f0.txt", "f1.txt"}) EXPECT_EQ(ReadBytes(dir / Nome(0, nome[1] - '0')), kNovo);
  ConferirArvore(dir.path());
}

#ifndef _WIN32
TEST(ExecucaoUnica, LinksQueAparecemDuranteAArvoreNaoPrendemOsTrabalhadores) {
  // A folder with a file of two names goes first, alone; while it is
  // worked on, links join two folders the two workers then take at once
  // (more folders than a worker takes at a time), each holding its own.
  TempDir dir;
  MontarArvore(dir, 40, 20);
  dir.MakeFolder("a");
  WriteBytes(dir / "a/h1.txt", kAntigo);
  fs::create_hard_link(dir / "a/h1.txt", dir / "a/h2.txt");
  const std::string x = dir / Nome(0), y = dir / Nome(15);
  TObservadorCalado observador;
  std::atomic<bool> plantados{false};
  observador.aoIniciar = [&](const std::string&) {
    if (plantados.exchange(true)) return;
    fs::create_symlink(y + "/f0.txt", x + "/lk.txt");
    fs::create_symlink(x + "/f0.txt", y + "/lk.txt");
  };
  auto run = std::async(std::launch::async, [&] {
    ExecutarArvore(
        Arvore(dir.path(), false, 2), [](const std::string&) { return true; }, observador,
        TModoArvore::Reescrever);
  });
  if (run.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
    // Waiting for a folder gives up once a stop is asked.
    PedirInterrupcao(2);
    run.wait();
    FAIL() << "the workers waited on each other";
  }
  run.get();
  for (int p = 0; p < 40; ++p)
    for (int a = 0; a < 20; ++a) {
      EXPECT_EQ(ReadBytes(dir / Nome(p, a)), kNovo) << Nome(p, a);
    }
  EXPECT_EQ(ReadBytes(dir / "a/h2.txt"), kNovo);
  EXPECT_TRUE(fs::is_symlink(x + "/lk.txt"));
}
#endif

}  // namespace
