// Names and paths a careless layer would mangle: characters outside the
// Basic Multilingual Plane (surrogate pairs in UTF-16), folders whose path
// is longer than 260 characters (Windows' long-path form), and filters that
// try to leave the folder with "..".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogs/erro.h"
#include "engine/execucao/processar.h"
#include "platform/files.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <unistd.h>

#include <cstdio>
#endif

namespace {

const std::string kSep(1, plat::kSeparator);

// Through the OS layer itself: std::filesystem on Windows stops at 260
// characters.
void Gravar(const std::string& caminho, const std::string& bytes) {
  plat::File arquivo = plat::File::CreateAlways(caminho);
  ASSERT_TRUE(arquivo.IsOpen()) << caminho;
  ASSERT_TRUE(plat::WriteAll(arquivo, bytes.data(), bytes.size()));
  ASSERT_TRUE(arquivo.Close());
}

std::string Ler(const std::string& caminho) {
  plat::File arquivo = plat::File::OpenRead(caminho);
  std::string bytes;
  if (!arquivo.IsOpen() || !plat::ReadAll(arquivo, bytes)) return "(ilegível)";
  return bytes;
}

std::vector<std::string> Nomes(const std::string& pasta) {
  std::vector<std::string> nomes;
  for (const plat::DirEntry& e : plat::ListFolder(pasta + kSep + "*"))
    if (e.name != "." && e.name != "..") nomes.push_back(e.name);
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

std::string Rodar(const TParametrosProcessamento& p, std::vector<std::string>* status = nullptr) {
  try {
    Processar(
        p, [](const std::string&) { return true; },
        [&](const std::string& s) {
          if (status && !s.empty()) status->push_back(s);
        });
  } catch (const TErro& e) {
    return e.Mensagem();
  }
  return "";
}

TEST(EntradasHostis, NomesForaDoPlanoBasicoEmCaminhoMaisLongoQue260) {
  TempDir dir;
  // Three levels of 90 characters: well past 260 before the file's name.
  std::string pasta = dir.path();
  for (const char* parte : {"a", "b", "c"}) pasta += kSep + std::string(89, parte[0]) + "\xF0\x9F\x93\x81";
  ASSERT_GT(pasta.size(), 300u);
  ASSERT_TRUE(plat::CreateFolders(pasta));

  const std::vector<std::string> nomes = {
      "\xF0\x9F\x98\x80.txt",                         // U+1F600, a surrogate pair
      "\xF0\x9D\x84\x9E clave \xC3\xA7\xC3\xA3.txt",  // U+1D11E and Latin letters
      "\xE4\xB8\xAD\xE6\x96\x87.txt",                 // in the plane, for contrast
  };
  for (const std::string& nome : nomes) Gravar(pasta + kSep + nome, "alpha\nbeta alpha\n");

  TParametrosProcessamento p;
  p.Dir = pasta;
  p.Filtro = "*.txt";
  p.Localizar = "ALPHA";
  p.Substituir = "\xF0\x9F\x8C\x8D";  // U+1F30D in the text as well
  p.Backup = true;
  std::vector<std::string> status;
  EXPECT_EQ(Rodar(p, &status), "");

  std::vector<std::string> esperados;
  for (const std::string& nome : nomes) {
    SCOPED_TRACE(nome);
    EXPECT_EQ(Ler(pasta + kSep + nome), "\xF0\x9F\x8C\x8D\r\nbeta \xF0\x9F\x8C\x8D\r\n");
    EXPECT_EQ(Ler(pasta + kSep + nome + ".bak"), "alpha\nbeta alpha\n");
    EXPECT_NE(std::find(status.begin(), status.end(), "Processando: " + pasta + kSep + nome), status.end());
    esperados.push_back(nome);
    esperados.push_back(nome + ".bak");
  }
  std::sort(esperados.begin(), esperados.end());
  EXPECT_EQ(Nomes(pasta), esperados);  // every name intact, no temporary file left
}

TEST(EntradasHostis, FiltroComPontoPontoNaoSaiDaPasta) {
  TempDir dir;
  dir.Write("fora.txt", "alpha\n");
  dir.MakeFolder("dentro");
  const std::string pasta = dir / "dentro";
  // Not a name that begins with a dot: Wine reports those as hidden.
  struct Caso {
    std::string filtro, erro;
    bool reescreve;  // the one file of the folder, a..b.txt
  } casos[] = {
      {"..", "", false},
      {"..*", "", false},
      {"*..*", "", true},
      {"..\\fora.txt", "Filtro inválido", false},
      {"../fora.txt", "Filtro inválido", false},
      {"..:", "Filtro inválido", false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.filtro);
    WriteBytes(pasta + kSep + "a..b.txt", "alpha\n");
    TParametrosProcessamento p;
    p.Dir = pasta;
    p.Filtro = caso.filtro;
    p.Localizar = "alpha";
    p.Substituir = "omega";
    std::vector<std::string> status;
    EXPECT_EQ(Rodar(p, &status), caso.erro);
    // ".." is a folder entry: passed over, never opened as a file.
    for (const std::string& s : status) EXPECT_FALSE(s.ends_with(kSep + "..")) << s;
    EXPECT_EQ(ReadBytes(pasta + kSep + "a..b.txt"), caso.reescreve ? "omega\r\n" : "alpha\n");
    EXPECT_EQ(dir.Read("fora.txt"), "alpha\n");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"dentro", "fora.txt"}));
  }
}

// Every name the file system can hold can be rewritten, the longest too:
// the temporary and staging names are short and of one length, never the
// file's name plus a suffix. A backup name past the limit fails that file
// with the create error for it, the file untouched. A user's file named as
// an older build named its backup's staging file, or of the temporary form
// itself, is neither listed nor removed nor in the way of a backup.
TEST(EntradasHostis, NomeMaisLongoEVizinhosDeFormaParecida) {
  for (bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "com backup" : "sem backup");
    TempDir dir;
    const std::string longo(250, 'n');   // its backup, 254 bytes, fits
    const std::string maximo(255, 'm');  // its backup cannot
    Gravar(dir / longo, "alpha\n");
    Gravar(dir / "f.txt", "alpha\n");
    Gravar(dir / "f.txt.zr-tmp-backup", "do usuário\n");
    Gravar(dir / ".zr-abcdefghi", "também do usuário\n");
    TParametrosProcessamento p;
    p.Dir = dir.path();
    p.Filtro = "*";
    p.Localizar = "alpha";
    p.Substituir = "omega";
    p.Backup = backup;
    p.CaseSensitive = true;
    EXPECT_EQ(Rodar(p), "");
    EXPECT_EQ(Ler(dir / longo), "omega\r\n");
    EXPECT_EQ(Ler(dir / "f.txt"), "omega\r\n");
    EXPECT_EQ(Ler(dir / "f.txt.zr-tmp-backup"), "do usuário\n");
    EXPECT_EQ(Ler(dir / ".zr-abcdefghi"), "também do usuário\n");
    if (backup) {
      EXPECT_EQ(Ler(dir / (longo + ".bak")), "alpha\n");
      EXPECT_EQ(Ler(dir / "f.txt.bak"), "alpha\n");
    }
    std::vector<std::string> esperados = {".zr-abcdefghi", "f.txt", "f.txt.zr-tmp-backup", longo};
    if (backup)
      esperados = {".zr-abcdefghi", "f.txt", "f.txt.bak", "f.txt.zr-tmp-backup", longo, longo + ".bak"};
    EXPECT_EQ(Nomes(dir.path()), esperados);

    Gravar(dir / maximo, "alpha\n");
    p.Filtro = maximo;
    std::string erro = Rodar(p);
    if (backup)
      EXPECT_EQ(erro, "Unable to create file \"" + (dir / (maximo + ".bak")) + "\"");
    else
      EXPECT_EQ(erro, "");
    EXPECT_EQ(Ler(dir / maximo), backup ? "alpha\n" : "omega\r\n");
  }
}

}  // namespace

#ifndef _WIN32
// Another user who can write the folder's parent renames the folder and
// puts a link to somewhere else in its place while the run goes on: the
// run keeps to the folder it opened, and nothing elsewhere is touched.
TEST(EntradasHostis, PastaTrocadaPorLinkNoMeioDaExecucao) {
  TempDir raiz, alheia;
  const std::string pasta = raiz / "proj";
  raiz.MakeFolder("proj");
  for (const char* nome : {"a.txt", "b.txt", "c.txt"}) {
    Gravar(pasta + "/" + nome, "alpha\n");
    alheia.Write(nome, "alpha\n");
  }
  TParametrosProcessamento p;
  p.Dir = pasta;
  p.Filtro = "*.txt";
  p.Localizar = "alpha";
  p.Substituir = "omega";
  p.Backup = true;
  int arquivos = 0;
  Processar(
      p, [](const std::string&) { return true; },
      [&](const std::string& s) {
        if (s.empty() || ++arquivos != 2) return;
        ASSERT_EQ(::rename(pasta.c_str(), (raiz / "antiga").c_str()), 0);
        ASSERT_EQ(::symlink(alheia.path().c_str(), pasta.c_str()), 0);
      });
  for (const char* nome : {"a.txt", "b.txt", "c.txt"}) {
    EXPECT_EQ(raiz.Read(std::string("antiga/") + nome), "omega\r\n") << nome;
    EXPECT_EQ(raiz.Read(std::string("antiga/") + nome + ".bak"), "alpha\n") << nome;
    EXPECT_EQ(alheia.Read(nome), "alpha\n") << nome;
  }
  EXPECT_EQ(alheia.List(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}
#endif
