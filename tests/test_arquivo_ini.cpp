/*
 * Checks how INI lines become sections and keys in memory, how values are looked up by name, and
 * which bytes each write leaves on disk. Parsing cases hand lines straight to the object, while
 * write cases open a file in a temporary folder, change a value and read the bytes back. Descrever
 * flattens the memory image into one string, so a whole image is compared at once. The closing
 * cases block a folder, the write call or the file itself to check the message raised and what
 * survives.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogs/erro.h"
#include "platform/files.h"
#include "platform/seam.h"
#include "settings/arquivo_ini.h"
#include "support/falhas.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/utf16.h"
#endif

namespace {

// The memory image in one line: "<name>" for a section ("#<...>" for the
// comment section), then "name=value" for each entry, joined by '|'.
std::string Descrever(const TArquivoIni& ini) {
  std::string saida;
  for (const TSecaoIni& secao : ini.Secoes) {
    // Each section adds at least "<>", so an empty string here can only mean that this is the
    // first one.
    if (!saida.empty()) saida += '|';
    saida += (secao.Comentario ? "#<" : "<") + secao.Nome + ">";
    for (const TChaveIni& chave : secao.Chaves) saida += "|" + chave.Nome + "=" + chave.Valor;
  }
  return saida;
}

TEST(ArquivoIni, AnalisarLinhas) {
  struct Caso {
    TLinhas linhas;
    std::string esperado;
  };
  // A line without '=' prints as an entry with an empty name, so "lixo" becomes "=lixo". A comment
  // line is kept as a name with an empty value, so ";nota" becomes ";nota=". Only the first '='
  // splits: "=v" has an empty name.
  const Caso casos[] = {
      {{}, ""},
      {{"", "  ", "\t"}, ""},
      // Lines before the first header are dropped unless a comment leads them.
      {{"antes", "x=1", "[Geral]", " Dir = C:\\a b ", "\tFiltro=\t*.txt\x01", "", "[Outra]"},
       "<Geral>|Dir=C:\\a b|Filtro=*.txt|<Outra>"},
      {{"; topo", "foo=bar", "; mais", "solta", "[S]"}, "#<; topo>|foo=bar|; mais=|=solta|<S>"},
      {{"[S]", ";nota", "#x=1", "lixo", "=v", "a=b=c", "q=\"x\"", "k=", "fim\\"},
       "<S>|;nota=|#x=1|=lixo|=v|a=b=c|q=\"x\"|k=|=fim\\"},
      {{"[ Geral ]", "[]", "[x", "]"}, "< Geral >|<>|=[x|=]"},
      // Bytes from 0x80 up are text, never trimmed.
      {{"[S]", "k=\xC2\xA0v\xA0", "\xA0=1"}, "<S>|k=\xC2\xA0v\xA0|\xA0=1"},
      // A header that looks like a comment is still a header.
      {{"[A]", "[;x]", "k=v"}, "<A>|<;x>|k=v"},
      // A ';' after the first header is a comment entry, not a section.
      {{"[A]", "; c", "[B]"}, "<A>|; c=|<B>"},
  };
  for (const Caso& caso : casos) {
    TArquivoIni ini("x.ini");
    ini.AnalisarLinhas(caso.linhas);
    EXPECT_EQ(Descrever(ini), caso.esperado) << ::testing::PrintToString(caso.linhas);
    EXPECT_EQ(ini.MarcaUtf8, "");
  }
}

TEST(ArquivoIni, MarcaUtf8SoNoInicioDaPrimeiraLinha) {
  TArquivoIni ini("x.ini");
  // The mark is taken off the first line only; on the second it stays as part of the key's name.
  ini.AnalisarLinhas({"\xEF\xBB\xBF[S]", "\xEF\xBB\xBFk=v"});
  EXPECT_EQ(ini.MarcaUtf8, "\xEF\xBB\xBF");
  EXPECT_EQ(Descrever(ini), "<S>|\xEF\xBB\xBFk=v");

  TArquivoIni so_marca("x.ini");
  // Once the mark is removed this first line is empty, so it must not produce a section or an
  // entry.
  so_marca.AnalisarLinhas({"\xEF\xBB\xBF", "[S]"});
  EXPECT_EQ(so_marca.MarcaUtf8, "\xEF\xBB\xBF");
  EXPECT_EQ(Descrever(so_marca), "<S>");
}

TEST(ArquivoIni, LeituraPorNome) {
  TArquivoIni ini("x.ini");
  // Geral appears twice in different case. Z exists only in the second one, so finding it would
  // mean that the lookup had gone past the first match.
  ini.AnalisarLinhas({"[Geral]", "Dir=", "Backup=1x", "A=10", "B=0", "C=2", "D=-1", "E=true", "F=sim", "G=1",
                      ";H=1", "vazio", "[geral]", "Z=1", "Dir=outro", "[A\xC3\xA7\xC3\xA3o]", "k=acao"});
  struct CasoTexto {
    const char* secao;
    const char* chave;
    std::string esperado;
  };
  const CasoTexto textos[] = {
      {"Geral", "Dir", ""},  // present but empty: not the default
      {"GERAL", "dir", ""},
      {"geral", "Z", "?"},  // only the first section of a name is consulted
      {"Geral ", "Dir", "?"},
      {"", "Dir", "?"},
      {"Geral", "", "?"},
      {"Geral", ";H", "?"},  // a comment never matches
      {"Geral", "Nada", "?"},
      {"a\xC3\xA7\xC3\xA3O", "K", "acao"},
      {"A\xC3\x87\xC3\x83O", "k", "?"},  // accented letters are not folded
  };
  for (const CasoTexto& caso : textos)
    EXPECT_EQ(ini.LerTexto(caso.secao, caso.chave, "?"), caso.esperado) << caso.secao << "/" << caso.chave;

  struct CasoLogico {
    const char* chave;
    bool padrao;
    bool esperado;
  };
  // An empty value and a missing key both give the default. Of the others, "1", "10" and "1x" are
  // true, while "0", "2", "-1", "true" and "sim" are false even when the default is true.
  const CasoLogico logicos[] = {
      {"Dir", true, true},     {"Dir", false, false}, {"Nada", true, true}, {"Nada", false, false},
      {"Backup", false, true}, {"A", false, true},    {"G", false, true},   {"B", true, false},
      {"C", true, false},      {"D", true, false},    {"E", true, false},   {"F", true, false},
  };
  for (const CasoLogico& caso : logicos)
    EXPECT_EQ(ini.LerLogico("Geral", caso.chave, caso.padrao), caso.esperado) << caso.chave;
}

TEST(ArquivoIni, CadaGravacaoReescreveOArquivoInteiro) {
  struct Caso {
    const char* nome;
    std::string antes;  // "-" when there is no file
    const char* secao;
    const char* chave;
    const char* valor;
    std::string depois;
  };
  // The expected bytes show the form of a rewrite: CR LF after every line, blanks around names and
  // values gone, and one empty line before each section that follows another. The leading comment
  // block is the exception, with no empty line after it.
  const Caso casos[] = {
      {"sem arquivo", "-", "Geral", "Dir", "x", "[Geral]\r\nDir=x\r\n"},
      {"nome guarda sua caixa", "[geral]\nDIR=a\n", "Geral", "Dir", "b", "[geral]\r\nDIR=b\r\n"},
      {"secao nova no fim", "[A]\nk=v\n", "B", "x", "1", "[A]\r\nk=v\r\n\r\n[B]\r\nx=1\r\n"},
      {"chave nova no fim da primeira secao", "[A]\nk=1\n[B]\n[a]\nk=2\n", "a", "n", "3",
       "[A]\r\nk=1\r\nn=3\r\n\r\n[B]\r\n\r\n[a]\r\nk=2\r\n"},
      {"so a primeira chave do nome muda", "[A]\nk=1\nK=2\n", "A", "k", "9", "[A]\r\nk=9\r\nK=2\r\n"},
      {"marca utf-8 mantida", "\xEF\xBB\xBF[A]\nk=v\n", "A", "k", "w", "\xEF\xBB\xBF[A]\r\nk=w\r\n"},
      {"marca utf-8 antes de comentario", "\xEF\xBB\xBF;c\r\n[A]\r\n", "A", "k", "w",
       "\xEF\xBB\xBF;c\r\n[A]\r\nk=w\r\n"},
      {"comentario inicial sem linha vazia depois", "; c\nfoo=bar\n\n[A]\n", "A", "k", "v",
       "; c\r\nfoo=bar\r\n[A]\r\nk=v\r\n"},
      {"comentarios e linhas sem =", "[A]\n;n\nlixo\n= v\n", "A", "k", "1",
       "[A]\r\n;n\r\n=lixo\r\n=v\r\nk=1\r\n"},
      {"nome vazio so reescreve", "lixo\n[A]\n  k = v \n\n\n", "", "k", "x", "[A]\r\nk=v\r\n"},
      {"chave vazia so reescreve", "[A]\rk=v", "A", "", "x", "[A]\r\nk=v\r\n"},
      {"cabecalho com ; mantem colchetes", "[A]\n[;x]\nk=v\n", "A", "n", "1",
       "[A]\r\nn=1\r\n\r\n[;x]\r\nk=v\r\n"},
      {"acentos nao se dobram", "[Se\xC3\xA7\xC3\xA3o]\nk=1\n", "SE\xC3\x87\xC3\x83O", "k", "2",
       "[Se\xC3\xA7\xC3\xA3o]\r\nk=1\r\n\r\n[SE\xC3\x87\xC3\x83O]\r\nk=2\r\n"},
      {"arquivo vazio", "", "A", "", "", ""},
  };
  for (const Caso& caso : casos) {
    TempDir dir;
    // The "-" case leaves the file absent, which differs from the last case, where an empty file
    // exists and stays empty.
    if (caso.antes != "-") dir.Write("c.ini", caso.antes);
    auto ini = AbrirArquivoIni(dir / "c.ini");
    ini->GravarTexto(caso.secao, caso.chave, caso.valor);
    EXPECT_EQ(dir.Read("c.ini"), caso.depois) << caso.nome;
    // The memory image is what a fresh read of the file gives.
    EXPECT_EQ(Descrever(*ini), Descrever(*AbrirArquivoIni(dir / "c.ini"))) << caso.nome;
    // The listing would also show a temporary file left behind by the write.
    EXPECT_EQ(dir.List(), std::vector<std::string>{"c.ini"}) << caso.nome;
  }
}

TEST(ArquivoIni, ValorComBrancosGravadoUmaVezEAparadoNaSeguinte) {
  TempDir dir;
  auto ini = AbrirArquivoIni(dir / "c.ini");
  ini->GravarTexto("A", "k", "\t x  y ");
  // The first write stores the blanks as given, but the lookup already returns the trimmed value.
  // Writing another key then rewrites the whole file from memory, and k loses its blanks on disk.
  EXPECT_EQ(dir.Read("c.ini"), "[A]\r\nk=\t x  y \r\n");
  EXPECT_EQ(ini->LerTexto("A", "k", ""), "x  y");
  ini->GravarLogico("A", "b", true);
  ini->GravarLogico("A", "c", false);
  EXPECT_EQ(dir.Read("c.ini"), "[A]\r\nk=x  y\r\nb=1\r\nc=0\r\n");
}

TEST(ArquivoIni, ValorComQuebraDeLinhaFicaComoOArquivoOLe) {
  TempDir dir;
  auto ini = AbrirArquivoIni(dir / "c.ini");
  ini->GravarTexto("A", "k", "um\r\n[B]\ndois=2");
  // The value's own bytes go out unchanged, so the bare LF after "[B]" stays among the CR LF
  // endings.
  EXPECT_EQ(dir.Read("c.ini"), "[A]\r\nk=um\r\n[B]\ndois=2\r\n");
  // The image must already hold the section and key that the breaks created, without the file
  // being opened again.
  EXPECT_EQ(Descrever(*ini), "<A>|k=um|<B>|dois=2");
  EXPECT_EQ(Descrever(*AbrirArquivoIni(dir / "c.ini")), "<A>|k=um|<B>|dois=2");
}

TEST(ArquivoIni, PastasDoCaminhoSaoCriadas) {
  TempDir dir;
  const std::string sep(1, plat::kSeparator);
  // The deeper levels are joined by hand; neither folder exists yet, and the first has a name
  // outside ASCII.
  std::string caminho = (dir / "n\xC3\xADvel") + sep + "dois" + sep + "c.ini";
  auto ini = AbrirArquivoIni(caminho);
  EXPECT_TRUE(ini->Secoes.empty());
  EXPECT_FALSE(dir.Exists("n\xC3\xADvel"));  // opening creates nothing
  ini->GravarTexto("A", "k", "v");
  EXPECT_EQ(ReadBytes(caminho), "[A]\r\nk=v\r\n");
}

TEST(ArquivoIni, PastaQueNaoPodeSerCriada) {
  TempDir dir;
  // A regular file stands where a folder is needed, so nothing can be created beneath it.
  dir.Write("arquivo", "x");
  const std::string sep(1, plat::kSeparator);
  // The path ends in a separator because the expected message quotes the folder in that form.
  std::string pasta = (dir / "arquivo") + sep + "sub" + sep;
  auto ini = AbrirArquivoIni(pasta + "c.ini");
  EXPECT_EQ(MensagemDe([&] { ini->GravarTexto("A", "k", "v"); }),
            "Could not create directory \"" + pasta + "\"");
  EXPECT_EQ(dir.Read("arquivo"), "x");
  EXPECT_EQ(ini->LerTexto("A", "k", ""), "v");  // the memory image keeps the change
}

TEST(ArquivoIni, FalhaDeGravacaoMantemOArquivo) {
  struct Falha {
    // Static, so that its address is a plain function pointer that fits the call table; -1 reports
    // a failed write.
    static std::ptrdiff_t Gravar(intptr_t, const void*, std::size_t) { return -1; }
  };
  TempDir dir;
  dir.Write("c.ini", "[A]\nk=1\n");
  auto ini = AbrirArquivoIni(dir / "c.ini");
  plat::seam::calls.write = &Falha::Gravar;
  std::string mensagem = MensagemDe([&] { ini->GravarTexto("A", "k", "2"); });
  // The table outlives this test, so the real call goes back before any expectation is checked;
  // otherwise later writes would fail too.
  plat::seam::calls.write = plat::seam::System().write;
  EXPECT_EQ(mensagem, "Stream write error");
  // The bare LF endings prove that the old file was not rewritten, since a rewrite would have
  // turned them into CR LF.
  EXPECT_EQ(dir.Read("c.ini"), "[A]\nk=1\n");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"c.ini"});
}

#ifdef _WIN32

TEST(ArquivoIniWindows, ArquivoPresoPorOutroProgramaDaErroDeAbertura) {
  TempDir dir;
  dir.Write("c.ini", "[A]\n");
  // A share mode of 0 refuses every other open of the file while this handle lives.
  HANDLE preso = CreateFileW(plat::WidenPath(dir / "c.ini").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(preso, INVALID_HANDLE_VALUE);
  EXPECT_EQ(MensagemDe([&] { AbrirArquivoIni(dir / "c.ini"); }),
            "Unable to open file \"" + (dir / "c.ini") + "\"");
  // Closed before the folder's destructor runs, because Windows will not delete a file held this
  // way.
  CloseHandle(preso);
}

#endif

}  // namespace
