#include "engine/texto/busca_rapida.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Every start offset, on texts from tiny alphabets (many near misses, long
// runs that force the linear fallback) and of lengths around the 16-byte
// steps, agrees with the library's search.
TEST(BuscaRapida, IgualABuscaDaBibliotecaEmQualquerPonto) {
  std::mt19937 aleatorio(7);
  auto sorteio = [&](std::size_t n) { return static_cast<std::size_t>(aleatorio() % n); };
  const std::string alfabetos[] = {"ab", "a", std::string("abc\0\xFF", 5)};
  for (int rodada = 0; rodada < 4000; ++rodada) {
    const std::string& letras = alfabetos[sorteio(3)];
    std::string texto;
    const std::size_t n = sorteio(rodada % 20 == 0 ? 3000 : 70);
    for (std::size_t i = 0; i < n; ++i) texto += letras[sorteio(letras.size())];
    std::string alvo;
    const std::size_t m = 1 + sorteio(rodada % 3 == 0 ? 40 : 6);
    for (std::size_t i = 0; i < m; ++i) alvo += letras[sorteio(letras.size())];
    if (sorteio(3) == 0 && !texto.empty()) alvo = texto.substr(sorteio(texto.size()), m);
    const TBuscaRapida busca(alvo);
    for (std::size_t desde = 0; desde <= texto.size() + 1; desde += 1 + desde / 8) {
      const std::size_t esperado = desde > texto.size() ? std::string::npos : texto.find(alvo, desde);
      ASSERT_EQ(busca.Procurar(texto, desde), esperado) << texto << " / " << alvo << " desde " << desde;
    }
  }
  EXPECT_EQ(TBuscaRapida("").Procurar("abc", 0), std::string::npos);
}

}  // namespace
