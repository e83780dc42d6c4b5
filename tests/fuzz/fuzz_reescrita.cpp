// libFuzzer target: the streaming rewrite gives the bytes and the count of
// the tests' own plain transcription of the rules (support/referencia.h,
// which shares no code with the engine) for any search, replacement, options
// and cuts between pieces, and a pipeline that is reused for a second text
// gives them again. The whole-text replacement, SubstituirTexto, gives them
// too.
//
// Input: flags byte (bit 0 ignore case, bit 1 every occurrence), search
// length, replacement length, cut seed, then the search, the replacement
// and the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/texto/linhas.h"
#include "engine/texto/reescrita_fluxo.h"
#include "engine/texto/substituir_texto.h"
#include "support/referencia.h"
#include "support/texto_inteiro.h"

namespace {

class TColetor final : public TGravador {
 public:
  bool Gravar(std::string_view bytes) override {
    texto.append(bytes);
    return true;
  }
  std::string texto;
};

std::string EmPedacos(TReescritaFluxo& fluxo, std::string_view texto, uint32_t semente) {
  TColetor coletor;
  fluxo.Comecar(coletor);
  for (std::size_t pos = 0; pos < texto.size();) {
    semente = semente * 1103515245u + 12345u;
    // Mostly small pieces, now and then a large one.
    std::size_t n = (semente >> 16) % 8 == 0 ? 1 + (semente >> 8) % 4096 : 1 + (semente >> 20) % 17;
    n = std::min(n, texto.size() - pos);
    if (!fluxo.Processar(texto.substr(pos, n))) __builtin_trap();
    pos += n;
  }
  if (!fluxo.Terminar()) __builtin_trap();
  return coletor.texto;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  TOpcoesSubstituicao opcoes;
  opcoes.IgnorarCaixa = data[0] & 1;
  opcoes.SubstituirTodas = data[0] & 2;
  std::size_t nl = 1 + data[1] % 16, ns = data[2] % 16;
  uint32_t semente = data[3];
  std::string_view resto(reinterpret_cast<const char*>(data) + 4, size - 4);
  if (resto.size() < nl + ns) return 0;
  std::string_view localizar = resto.substr(0, nl);
  std::string_view substituir = resto.substr(nl, ns);
  std::string_view texto = resto.substr(nl + ns);

  const referencia::TResultado esperado =
      referencia::Reescrever(texto, localizar, substituir, opcoes.SubstituirTodas, opcoes.IgnorarCaixa);
  TReescritaFluxo fluxo(localizar, substituir, opcoes);
  if (EmPedacos(fluxo, texto, semente) != esperado.texto) __builtin_trap();
  if (fluxo.Ocorrencias() != esperado.ocorrencias) __builtin_trap();
  if (EmPedacos(fluxo, texto, semente ^ 0x5a5a) != esperado.texto) __builtin_trap();
  if (NormalizarQuebras(SubstituirTexto(NormalizarQuebras(texto), localizar, substituir, opcoes)) !=
      esperado.texto)
    __builtin_trap();
  return 0;
}
