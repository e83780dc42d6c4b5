/*
 * Runs Processar on real temporary folders and checks the error text, the questions asked, the
 * status texts and the bytes left on disk. A test fills in parameters with Parametros, changes the
 * fields it is about and hands them to Rodar, which turns a TErro into a string it can compare.
 * Janela plays the window's part: its two callbacks record what they receive, and the question
 * gets a preset answer. Hidden and read-only files have one test for Windows and another for other
 * systems.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogs/erro.h"
#include "engine/execucao/processar.h"
#include "platform/files.h"
#include "support/falhas.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/utf16.h"
#else
#include <sys/stat.h>
#endif

namespace {

const std::string kSep(1, plat::kSeparator);

// What the window side saw during one run.
struct Janela {
  std::vector<std::string> perguntas;
  std::vector<std::string> status;
  // Yes by default, so a run with an empty replacement goes ahead unless the test sets this to
  // false.
  bool resposta = true;

  // The callback keeps a pointer to this Janela, so the object must outlive the run and stay where
  // it is.
  TConfirmar Confirmar() {
    return [this](const std::string& pergunta) {
      perguntas.push_back(pergunta);
      return resposta;
    };
  }
  TExibirStatus ExibirStatus() {
    return [this](const std::string& texto) { status.push_back(texto); };
  }
};

// The message of the run's error, or "" when it ended normally.
std::string Rodar(const TParametrosProcessamento& parametros, Janela& janela) {
  try {
    Processar(parametros, janela.Confirmar(), janela.ExibirStatus());
  } catch (const TErro& erro) {
    return erro.Mensagem();
  }
  return "";
}

TParametrosProcessamento Parametros(const std::string& dir, const std::string& filtro = "*.txt") {
  TParametrosProcessamento p;
  p.Dir = dir;
  p.Filtro = filtro;
  p.Localizar = "velho";
  p.Substituir = "novo";
  p.CaseSensitive = true;
  return p;
}

#ifdef _WIN32
// ASSERT_TRUE returns from this helper alone, which is why it is void; the calling test carries on
// after a failure.
void DefinirAtributos(const std::string& caminho, DWORD atributos) {
  ASSERT_TRUE(SetFileAttributesW(plat::WidenPath(caminho).c_str(), atributos));
}
#endif

std::string ErroCriar(const std::string& caminho) { return "Unable to create file \"" + caminho + "\""; }

TEST(IncluirBarra, AcrescentaUmSeparadorSoQuandoFalta) {
  EXPECT_EQ(IncluirBarra("pasta"), "pasta" + kSep);
  EXPECT_EQ(IncluirBarra("pasta" + kSep), "pasta" + kSep);
  EXPECT_EQ(IncluirBarra("d" + kSep + kSep), "d" + kSep + kSep);
  // The name ends in a UTF-8 character of two bytes; its last byte, A7, must not pass for a
  // separator.
  EXPECT_EQ(IncluirBarra("pasta\xC3\xA7"), "pasta\xC3\xA7" + kSep);
#ifdef _WIN32
  // Only the backslash counts as a trailing separator.
  EXPECT_EQ(IncluirBarra("C:/Dados/"), "C:/Dados/\\");
#endif
}

TEST(Processar, ConferenciasNaOrdemEAntesDaPergunta) {
  TempDir dir;
  dir.Write("arquivo.txt", "velho\n");
  const std::string pasta = dir.path();
  // The %s must come back unchanged in the message, so the path may not be used as a format
  // string.
  const std::string falta = dir / "falta%s";
  struct Caso {
    std::string dir, filtro, localizar, mensagem;
  } casos[] = {
      {"", "*.txt", "velho", "Diretório não existe: "},
      {falta, "", "", "Diretório não existe: " + falta},
      {dir / "arquivo.txt", "*.txt", "velho", "Diretório não existe: " + (dir / "arquivo.txt")},
      {pasta, "", "", "Filtro inválido"},
      {pasta, "sub/*.txt", "velho", "Filtro inválido"},
      {pasta, "..\\*.txt", "velho", "Filtro inválido"},
      {pasta, "C:*.txt", "velho", "Filtro inválido"},
      {pasta, "*.txt", "", "Texto inválido para localizar"},
  };
  // The cases with several bad fields fix the order: a missing folder with empty filter and search
  // reports the folder, and a good folder with both empty reports the filter.
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.dir + " | " + caso.filtro + " | " + caso.localizar);
    TParametrosProcessamento p = Parametros(caso.dir, caso.filtro);
    p.Localizar = caso.localizar;
    // An empty replacement would raise the question, so an empty perguntas shows that the checks
    // came first.
    p.Substituir = "";
    Janela janela;
    EXPECT_EQ(Rodar(p, janela), caso.mensagem);
    EXPECT_TRUE(janela.perguntas.empty());
    EXPECT_TRUE(janela.status.empty());
  }
  EXPECT_EQ(dir.Read("arquivo.txt"), "velho\n");
}

TEST(Processar, EspacosPassamNasConferenciasEPastaComOuSemSeparador) {
  TempDir dir;
  dir.Write("a.txt", "x y");
  Janela janela;
  // A single space is a valid filter that matches no file here: the run ends without error and
  // a.txt keeps its space for the loop below.
  EXPECT_EQ(Rodar(Parametros(dir.path(), " "), janela), "");
  // The first pass turns "x y" into "xnovoy" plus CR LF; the second finds no space, yet still
  // reports the file and leaves the same bytes. Both show the same path, with one separator.
  for (const std::string& pasta : {dir.path(), dir.path() + kSep}) {
    TParametrosProcessamento p = Parametros(pasta);
    p.Localizar = " ";
    Janela janela;
    EXPECT_EQ(Rodar(p, janela), "");
    EXPECT_EQ(janela.status, (std::vector<std::string>{"Processando: " + (dir / "a.txt"), ""}));
  }
  EXPECT_EQ(dir.Read("a.txt"), "xnovoy\r\n");
}

TEST(Processar, SubstituicaoVaziaPerguntaUmaVez) {
  TempDir dir;
  dir.Write("a.txt", "um velho dois velho\n");
  TParametrosProcessamento p = Parametros(dir.path());
  p.Substituir = "";
  p.Backup = true;

  Janela nao;
  // Answering no is a normal end, not an error, and nothing is touched: no backup appears either.
  nao.resposta = false;
  EXPECT_EQ(Rodar(p, nao), "");
  EXPECT_EQ(nao.perguntas, std::vector<std::string>{"O texto de substituição está vazio. Continuar?"});
  EXPECT_TRUE(nao.status.empty());
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(dir.Read("a.txt"), "um velho dois velho\n");

  Janela sim;
  EXPECT_EQ(Rodar(p, sim), "");
  EXPECT_EQ(sim.perguntas.size(), 1u);
  EXPECT_EQ(dir.Read("a.txt"), "um  dois \r\n");

  Janela naoVazia;
  EXPECT_EQ(Rodar(Parametros(dir.path()), naoVazia), "");
  EXPECT_TRUE(naoVazia.perguntas.empty());
}

TEST(Processar, PastaSemArquivoQueCombinaTerminaEmSilencio) {
  TempDir dir;
  dir.Write("a.dat", "velho");
  Janela janela;
  EXPECT_EQ(Rodar(Parametros(dir.path()), janela), "");
  EXPECT_TRUE(janela.status.empty());
  EXPECT_EQ(dir.Read("a.dat"), "velho");

  TempDir vazia;
  EXPECT_EQ(Rodar(Parametros(vazia.path(), "*"), janela), "");
  EXPECT_TRUE(janela.status.empty());
  EXPECT_TRUE(vazia.List().empty());
}

TEST(Processar, PercorreSoOsArquivosQueExistiamNoInicio) {
  TempDir dir;
  dir.Write("a.txt", "velho\n");
  dir.Write("b.dat", "velho\n");
  dir.MakeFolder("sub.txt");
  dir.Write("sub.txt" + kSep + "dentro.txt", "velho\n");
  // Left behind by a rewrite that was killed.
  dir.Write("a.txt.zr-tmp-k3x9q0", "velho\n");
  // "*" matches the subfolder, the leftover and the new backups too, so their exclusion cannot
  // come from the pattern.
  TParametrosProcessamento p = Parametros(dir.path(), "*");
  p.Backup = true;
  Janela janela;
  EXPECT_EQ(Rodar(p, janela), "");
  // The backups made by the run are not rewritten or backed up in turn.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt", "a.txt.bak", "a.txt.zr-tmp-k3x9q0", "b.dat",
                                                  "b.dat.bak", "sub.txt"}));
  EXPECT_EQ(dir.Read("a.txt"), "novo\r\n");
  EXPECT_EQ(dir.Read("b.dat"), "novo\r\n");
  EXPECT_EQ(dir.Read("a.txt.bak"), "velho\n");
  EXPECT_EQ(dir.Read("a.txt.zr-tmp-k3x9q0"), "velho\n");
  EXPECT_EQ(dir.Read("sub.txt" + kSep + "dentro.txt"), "velho\n");
  EXPECT_EQ(janela.status.size(), 4u);
}

TEST(Processar, PontoEVirgulaFazParteDoUnicoPadrao) {
  TempDir dir;
  dir.Write("a.txt", "velho");
  dir.Write("b.ini", "velho");
  dir.Write("c.txt;d.ini", "velho");
  Janela janela;
  // Read as two patterns this would take a.txt and b.ini; as one, it takes only c.txt;d.ini, where
  // the stars stand for "c" and "d".
  EXPECT_EQ(Rodar(Parametros(dir.path(), "*.txt;*.ini"), janela), "");
  EXPECT_EQ(dir.Read("a.txt"), "velho");
  EXPECT_EQ(dir.Read("b.ini"), "velho");
  EXPECT_EQ(dir.Read("c.txt;d.ini"), "novo\r\n");
}

TEST(Processar, OSegundoDeTresFalhaEOTerceiroFicaIntacto) {
  TempDir dir;
  for (const char* nome : {"a.txt", "b.txt", "c.txt"}) dir.Write(nome, "velho\n");
  TParametrosProcessamento p = Parametros(dir.path());
  // The order the listing gives, which the run follows.
  std::vector<std::string> ordem;
  for (const plat::DirEntry& e : plat::ListFolder(IncluirBarra(p.Dir) + p.Filtro))
    if ((e.attributes & plat::kAttrDirectory) == 0) ordem.push_back(e.name);
  ASSERT_EQ(ordem.size(), 3u);
  SomenteLeitura(dir / ordem[1]);

  Janela janela;
  EXPECT_EQ(Rodar(p, janela), ErroCriar(dir / ordem[1]));
  // The first file keeps its new content: a failure does not undo the files already done.
  EXPECT_EQ(dir.Read(ordem[0]), "novo\r\n");
  EXPECT_EQ(dir.Read(ordem[1]), "velho\n");
  EXPECT_EQ(dir.Read(ordem[2]), "velho\n");
  EXPECT_EQ(janela.status, (std::vector<std::string>{"Processando: " + (dir / ordem[0]), "",
                                                     "Processando: " + (dir / ordem[1]), ""}));
}

#ifdef _WIN32

TEST(Processar, OcultoSistemaESomenteLeituraSaoEntreguesAReescrita) {
  for (DWORD atributo : {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM}) {
    SCOPED_TRACE(atributo);
    TempDir dir;
    dir.Write("f.txt", "velho\n");
    DefinirAtributos(dir / "f.txt", atributo);
    TParametrosProcessamento p = Parametros(dir.path());
    p.Backup = true;
    Janela janela;
    EXPECT_EQ(Rodar(p, janela), ErroCriar(dir / "f.txt"));
    // The backup is complete before the rewrite fails, so it exists although the file was never
    // replaced.
    EXPECT_EQ(dir.Read("f.txt.bak"), "velho\n");
    EXPECT_EQ(dir.Read("f.txt"), "velho\n");
    // Windows will not delete a read-only file, so the attribute is cleared while dir still
    // exists.
    DefinirAtributos(dir / "f.txt", FILE_ATTRIBUTE_NORMAL);
  }
}

#else

TEST(Processar, OcultoEReescritoESomenteLeituraDaErroDeCriacao) {
  TempDir dir;
  dir.Write(".oculto.txt", "velho\n");
  Janela janela;
  EXPECT_EQ(Rodar(Parametros(dir.path()), janela), "");
  EXPECT_EQ(dir.Read(".oculto.txt"), "novo\r\n");

  dir.Write("ro.txt", "velho\n");
  SomenteLeitura(dir / "ro.txt");
  // Narrowed to one name so that .oculto.txt, already rewritten, stays out of this run.
  TParametrosProcessamento p = Parametros(dir.path(), "ro.txt");
  p.Backup = true;
  EXPECT_EQ(Rodar(p, janela), ErroCriar(dir / "ro.txt"));
  EXPECT_EQ(dir.Read("ro.txt.bak"), "velho\n");
  EXPECT_EQ(dir.Read("ro.txt"), "velho\n");
}

#endif

}  // namespace
