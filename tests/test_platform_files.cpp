/*
 * Exercises the platform file functions against real files in a temporary folder: attributes,
 * listing by pattern, creating nested folders and finding the running executable. Failure shows in
 * the return value, as an empty result or false.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace {

// Sorted because the order of a folder listing is not guaranteed, while the expected lists are in
// byte order.
std::vector<std::string> Nomes(const std::vector<plat::DirEntry>& entradas) {
  std::vector<std::string> nomes;
  for (const auto& entrada : entradas) nomes.push_back(entrada.name);
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

TEST(PlatformFiles, AtributosDePastaEArquivo) {
  TempDir dir;
  dir.Write("a.txt", "x");
  auto pasta = plat::GetAttributes(dir.path());
  // Stops the test here on failure, since the next line dereferences the result.
  ASSERT_TRUE(pasta);
  EXPECT_TRUE(*pasta & plat::kAttrDirectory);
  auto arquivo = plat::GetAttributes(dir / "a.txt");
  ASSERT_TRUE(arquivo);
  EXPECT_FALSE(*arquivo & plat::kAttrDirectory);
  EXPECT_FALSE(plat::GetAttributes(dir / "falta"));
  EXPECT_FALSE(plat::GetAttributes(""));
}

TEST(PlatformFiles, ListagemPorPadraoComNomesUnicode) {
  TempDir dir;
  dir.Write("a.txt", "");
  dir.Write("b.TXT", "");
  dir.Write("ação 😀.txt", "");
  dir.Write("c.ini", "");
  dir.MakeFolder("sub.txt");
  auto entradas = plat::ListFolder(dir / "*.txt");
#ifdef _WIN32
  std::vector<std::string> esperado = {".", "..", "a.txt", "ação 😀.txt", "b.TXT", "sub.txt"};
  std::vector<std::string> achados = Nomes(entradas);
  achados.erase(std::remove_if(achados.begin(), achados.end(), [](auto& n) { return n == "." || n == ".."; }),
                achados.end());
  esperado.erase(esperado.begin(), esperado.begin() + 2);
  EXPECT_EQ(achados, esperado);
#else
  // Matching is case-sensitive here, so b.TXT is left out, while the Windows list has it. A folder
  // whose name fits the pattern is listed like a file.
  EXPECT_EQ(Nomes(entradas), (std::vector<std::string>{"a.txt", "ação 😀.txt", "sub.txt"}));
#endif
  for (const auto& entrada : entradas)
    EXPECT_EQ((entrada.attributes & plat::kAttrDirectory) != 0, entrada.name == "sub.txt") << entrada.name;
  EXPECT_TRUE(plat::ListFolder(dir / "falta" + plat::kSeparator + "*.*").empty());
}

TEST(PlatformFiles, CriarPastasEmCadeia) {
  TempDir dir;
  // None of x, y and z exists yet, so one call has to create all three levels, and with a trailing
  // separator.
  std::string fundo = dir / "x" + plat::kSeparator + "y" + plat::kSeparator + "z";
  EXPECT_TRUE(plat::CreateFolders(fundo + plat::kSeparator));
  EXPECT_TRUE(*plat::GetAttributes(fundo) & plat::kAttrDirectory);
  dir.Write("arquivo", "");
  // A plain file stands where a parent folder is needed, so creation must report false.
  EXPECT_FALSE(plat::CreateFolders(dir / "arquivo" + plat::kSeparator + "sub"));
}

TEST(PlatformFiles, CaminhoDoExecutavelExiste) {
  std::string caminho = plat::ExecutablePath();
  ASSERT_FALSE(caminho.empty());
  EXPECT_TRUE(plat::GetAttributes(caminho));
  // Ties the test to the binary's name: renaming the build target breaks it.
  EXPECT_NE(caminho.find("test_platform_files"), std::string::npos);
}

}  // namespace
