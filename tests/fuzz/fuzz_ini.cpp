// libFuzzer target: any bytes as a settings file, then one write. What the
// write leaves on disk reads back, fresh, as exactly the model the object
// holds; and a file written from a fresh read is a fixed point: reading and
// writing it again changes no byte.
//
// Input: the file's bytes, then optionally 0x01 and the section, 0x01 and
// the key, 0x01 and the value of the write.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogs/erro.h"
#include "engine/execucao/arquivos.h"
#include "settings/arquivo_ini.h"

namespace {

const std::string& Caminho() {
  static const std::string caminho = [] {
    const char* base = getenv("ZR_FUZZ_DIR");
    std::string modelo = std::string(base ? base : "/tmp") + "/zr-fuzz-ini-XXXXXX";
    if (mkdtemp(modelo.data()) == nullptr) __builtin_trap();
    return modelo + "/ZReplace.ini";
  }();
  return caminho;
}

bool Iguais(const TArquivoIni& a, const TArquivoIni& b) {
  // The mark read at opening is kept for later writes even when a write
  // leaves the file empty, which a fresh read then cannot see.
  if (!a.Secoes.empty() && a.MarcaUtf8 != b.MarcaUtf8) return false;
  if (a.Secoes.size() != b.Secoes.size()) return false;
  for (std::size_t i = 0; i < a.Secoes.size(); ++i) {
    const TSecaoIni &x = a.Secoes[i], &y = b.Secoes[i];
    if (x.Nome != y.Nome || x.Comentario != y.Comentario || x.Chaves.size() != y.Chaves.size()) return false;
    for (std::size_t j = 0; j < x.Chaves.size(); ++j)
      if (x.Chaves[j].Nome != y.Chaves[j].Nome || x.Chaves[j].Valor != y.Chaves[j].Valor) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view entrada(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> partes;
  for (std::size_t inicio = 0;;) {
    std::size_t fim = entrada.find('\x01', inicio);
    if (fim == std::string_view::npos || partes.size() == 3) {
      partes.push_back(entrada.substr(inicio));
      break;
    }
    partes.push_back(entrada.substr(inicio, fim - inicio));
    inicio = fim + 1;
  }
  partes.resize(4);
  const std::string& caminho = Caminho();
  GravarArquivo(caminho, partes[0]);

  auto ini = AbrirArquivoIni(caminho);
  ini->LerTexto(partes[1], partes[2], "padrao");
  ini->LerLogico(partes[1], partes[2], true);
  ini->GravarTexto(partes[1], partes[2], partes[3]);
  auto relido = AbrirArquivoIni(caminho);
  if (!Iguais(*ini, *relido)) __builtin_trap();
  // The first read's trimming is applied: from here on nothing changes.
  relido->AtualizarArquivo();
  std::string escrito = LerArquivo(caminho);
  auto outra = AbrirArquivoIni(caminho);
  if (!Iguais(*relido, *outra)) __builtin_trap();
  outra->AtualizarArquivo();
  if (LerArquivo(caminho) != escrito) __builtin_trap();
  return 0;
}
